#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class ZWBFieldVisitor;
class ZebWbBaseVector;
using ZebWbVectorPtr = std::shared_ptr<ZebWbBaseVector>;
using ZebWbVectorList = QList<ZebWbVectorPtr>;

// Declares what every concrete vector class repeats: its name, the copy operation and the
// constructors of its base (so `ZebWbVecLine(type)` makes a line of that type).
#define ZWB_VECTOR_CLASS(Cls, Base)                                                              \
public:                                                                                          \
    using Base::Base;                                                                            \
    const char *className() const override { return #Cls; }                                      \
    ZebWbVectorPtr mutableCopy() const override { return std::make_shared<Cls>(*this); }          \
                                                                                                 \
private:

// The root of every whiteboard vector: a plain record with shared ownership. The board, its
// layers and the page store hold the very same objects; a holder that must not change what
// the others see works on `mutableCopy()`.
//
// The JSON form is one object keyed by the field names of the class and its bases. It is
// the form of the page store's files and the basis of equality, hashing, the description
// and archiving.
class ZebWbBaseVector
{
public:
    QString type; // type string (ZebWbVectorDefines.h)
    double ts = 0; // seconds on the course clock
    QString ID; // "<user>_<centiseconds since the course was created>"

    ZebWbBaseVector() = default;
    // The `initWithType:` of every class: a new vector of that type, other fields zero.
    explicit ZebWbBaseVector(const QString &vectorType) : type(vectorType) {}
    virtual ~ZebWbBaseVector() = default;

    virtual const char *className() const { return "ZebWbBaseVector"; }
    // A new vector of the same class with the same values; lists are new lists holding the
    // same elements.
    virtual ZebWbVectorPtr mutableCopy() const { return std::make_shared<ZebWbBaseVector>(*this); }

    // `mutableCopy()` keeping the static type.
    template <class T>
    static std::shared_ptr<T> copyOf(const T &vector)
    {
        return std::static_pointer_cast<T>(vector.mutableCopy());
    }

    QVariantMap toDictionary() const;
    QJsonObject toJson() const;

    // Equality, hash and description go over all fields through the JSON form.
    bool isEqual(const ZebWbBaseVector &other) const;
    size_t hash() const;
    QString description() const;

    // Archiving: the JSON text of the vector, and the vector read back from it (none when
    // the bytes are not a JSON object).
    QByteArray encode() const;
    static ZebWbVectorPtr decode(const QByteArray &data);

    // Reads a record into the class its fields call for (see chooseClass); `Asked` is the
    // class used when nothing else decides, as when a page file is read.
    template <class Asked = ZebWbBaseVector>
    static ZebWbVectorPtr vectorWithDictionary(const QVariantMap &record)
    {
        ZebWbVectorPtr v = newForRecord(record);
        if (!v)
            v = std::make_shared<Asked>();
        v->readFields(record);
        return v;
    }
    static ZebWbVectorPtr vectorWithJson(const QJsonObject &record);

    // Lists: every element that is a dictionary becomes a vector; `skipped` (when given)
    // counts the elements that were not dictionaries and were left out.
    static ZebWbVectorList vectorsWithArray(const QVariantList &array, int *skipped = nullptr);
    static QVariantList arrayWithVectors(const ZebWbVectorList &vectors);

    // The name of the class a record is read into: by its "type" value; "diagram" records
    // with a "radiusX" key are circles; other types fall back to the frame ("w"), the point
    // ("x") or `askedClass`.
    static const char *chooseClass(const QVariantMap &record, const char *askedClass = "ZebWbBaseVector");

    // Every key of the record that names a field sets it; other keys are ignored.
    virtual void readFields(const QVariantMap &record);
    virtual void writeFields(QVariantMap &record) const;
    // Hands each field of the class and its bases (bases first) to the visitor; reading and
    // writing both go through it, so each class lists its fields once.
    virtual void visitFields(ZWBFieldVisitor &visitor);

private:
    // A vector of the chosen class, or none when the record leaves it to the asked class.
    static ZebWbVectorPtr newForRecord(const QVariantMap &record);
};

inline bool operator==(const ZebWbBaseVector &a, const ZebWbBaseVector &b) { return a.isEqual(b); }
