#include "DamagedPlists.h"
#include "PlistCodec.h"
#include "TestEnv.h"

#include <QFile>

#include <plist/plist.h>

#include <gtest/gtest.h>

// Damaged files are refused as unreadable, with a reason, and reading them takes neither
// the program nor its memory down.
TEST(DamagedPlist, EveryDamagedFileIsUnreadableAndNothingAborts)
{
    const qint64 before = DamagedPlists::peakResidentBytes();
    for (const DamagedPlists::Sample &sample : DamagedPlists::all()) {
        SCOPED_TRACE(sample.name);
        QString error;
        EXPECT_FALSE(PlistCodec::fromData(sample.bytes, &error).has_value());
        EXPECT_FALSE(error.isEmpty());

        const QString path = TestEnv::dataDir() + QStringLiteral("/damaged.plist");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(sample.bytes);
        file.close();
        EXPECT_FALSE(PlistCodec::readFile(path).has_value());
    }
    EXPECT_LT(DamagedPlists::peakResidentBytes() - before, qint64(256) << 20);
}

// The binary samples are what they claim to be: libplist itself reads them (the key and the
// string really hold a NUL), so refusing them is the codec's doing.
TEST(DamagedPlist, BinarySamplesAreRealPropertyLists)
{
    for (const QByteArray &bytes : {DamagedPlists::binaryNulInKey(), DamagedPlists::binaryNulInString()}) {
        plist_t root = nullptr;
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(plist_get_node_type(root), PLIST_DICT);
        EXPECT_EQ(plist_dict_get_size(root), 1u);
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(root, &iter);
        plist_t value = nullptr;
        plist_dict_next_item(root, iter, nullptr, &value); // no key read: that is what aborts
        free(iter);
        ASSERT_NE(value, nullptr);
        uint64_t length = 0;
        plist_get_string_ptr(value, &length);
        EXPECT_GE(length, 1u);
        plist_free(root);
    }
    // A bomb of two levels unfolds into 2^2 leaves.
    const QByteArray small = DamagedPlists::binaryReferenceBomb(2);
    plist_t root = nullptr;
    plist_from_bin(small.constData(), uint32_t(small.size()), &root);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(plist_array_get_size(root), 2u);
    EXPECT_EQ(plist_array_get_size(plist_array_get_item(root, 1)), 2u);
    plist_free(root);
}

// What the application writes still reads back: control characters and markup in texts,
// and nesting far deeper than any real file.
TEST(DamagedPlist, SoundFilesStillRead)
{
    const QString text = QStringLiteral("tab\there, bell\x07, <b>&amp;</b> ]]> &#0; 中文");
    const auto back = PlistCodec::fromData(PlistCodec::toXml(QVariantMap{{QStringLiteral("t"), text}}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toMap().value(QStringLiteral("t")).toString(), text);

    QVariant nested = QVariantList{qlonglong(1)};
    for (int i = 0; i < 200; ++i)
        nested = QVariantList{nested};
    const auto deep = PlistCodec::fromData(PlistCodec::toXml(nested));
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(*deep, nested);
    EXPECT_TRUE(PlistCodec::fromData(DamagedPlists::xmlNestedArrays(200)).has_value());
    EXPECT_FALSE(PlistCodec::fromData(DamagedPlists::xmlNestedArrays(300)).has_value());
}
