#pragma once

#include "Vector/ZebWbBaseVector.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <atomic>
#include <optional>

class ZebWbVecPoint;
class ZebWbVecSquare;

// The whiteboard tools. Tools 10 and 12 exist as numbers only and make no vector.
enum class ZebWhiteBoardTool : quint64 {
    pencil = 1,
    cursor = 2,
    eraser = 3,
    text = 4,
    move = 5,
    delete_ = 6,
    image = 7,
    camera = 8,
    clear = 9,
    markerPen = 11,
    media = 13,
};

// The whiteboard's one set of drawing settings: current tool, palette, widths and text
// sizes, the current and the reference canvas size, conversion between view points and the
// canvas fractions vectors carry, and the vector factory. Used from the GUI thread; only
// `version()` is read from other threads (by the course clock).
//
// View points here are in the board's own y-up space (origin at the bottom-left corner);
// widgets convert once at their boundary.
class ZWBToolManager : public QObject
{
    Q_OBJECT

public:
    static ZWBToolManager &sharedManager();
    // Resets the drawing settings of the shared instance (colours, widths, text size and
    // background, tool 5, page counters); tables, sizes, version and marker alpha stay.
    static void setToDefault();

    QStringList colorArr() const { return m_colorArr; }
    QList<double> lineWidthArr() const { return m_lineWidthArr; }
    QList<double> markerWidthArr() const { return m_markerWidthArr; }
    QList<double> eraserWidthArr() const { return m_eraserWidthArr; }

    // Colour getters answer "#RRGGBBFF" in upper case; the marker answers its opacity as the
    // last two, lower-case digits ("#FF34675e" at 0.37).
    QString lineColor() const;
    QString diagramColor() const;
    QString markerColor() const;
    QString textColor() const;
    std::optional<QString> textBgColor() const;

    // Taken only when the palette holds exactly that text (same case).
    void setLineColor(const QString &color);
    void setDiagramColor(const QString &color);
    void setMarkerColor(const QString &color);
    // Normalised ("#" added, a trailing "ff" alpha dropped, upper case); no palette test.
    void setTextColor(const QString &color);
    void setTextBgColor(const std::optional<QString> &color);

    qint64 lineWidthIndex() const { return m_lineWidthIndex; }
    void setLineWidthIndex(qint64 index); // 0 <= index < count of lineWidthArr
    qint64 diagramWidthIndex() const { return m_diagramWidthIndex; }
    void setDiagramWidthIndex(qint64 index); // likewise
    qint64 markerWidthIndex() const { return m_markerWidthIndex; }
    void setMarkerWidthIndex(qint64 index); // unchecked: lookups fall back to the first entry
    qint64 eraserWidthIndex() const { return m_eraserWidthIndex; }
    void setEraserWidthIndex(qint64 index); // 0 <= index < count of eraserWidthArr
    double markerColorAlpha() const { return m_markerColorAlpha; }
    void setMarkerColorAlpha(double alpha) { m_markerColorAlpha = alpha; }

    ZebWhiteBoardTool tool() const { return m_tool; }
    // Stores the tool unchecked and announces it (also when it is the same tool).
    void setTool(ZebWhiteBoardTool tool);

    double textFontSize() const { return m_textFontSize; }
    void setTextFontSize(double size); // taken when textFontMinSize <= size <= textFontMaxSize
    double textFontMaxSize() const { return 72; }
    double textFontMinSize() const { return 8; }

    quint64 currentPage() const { return m_currentPage; }
    void setCurrentPage(quint64 page) { m_currentPage = page; }
    quint64 totalPage() const { return m_totalPage; }
    void setTotalPage(quint64 count) { m_totalPage = count; }
    quint64 whiteBoardTotalCount() const { return 10; }
    quint64 whiteBoardCount() const { return m_whiteBoardCount; }
    void setWhiteBoardCount(quint64 count) { m_whiteBoardCount = count; }

    // The board's current canvas size (conversions and line widths use it) and the reference
    // size at which the width tables hold (the application sets 1280 x 720).
    QSizeF wbSize() const { return m_wbSize; }
    void setWbSize(const QSizeF &size) { m_wbSize = size; }
    QSizeF wbBaseSize() const { return m_wbBaseSize; }
    void setWbBaseSize(const QSizeF &size) { m_wbBaseSize = size; }

    // Protocol version; 1 selects the other width tables, the "Arial" text font, the media
    // clock, the eraser making remove vectors and the other vertical axis of framed vectors.
    quint64 version() const { return m_version; }
    void setVersion(quint64 version);

    // Lookups on the shared instance.
    static double lineWidth(qint64 index);
    static double eraserWidth(qint64 index);
    static double markerWidth(qint64 index);
    static QString colorStringWithIndex(qint64 index);
    static qint64 indexOfColor(const QString &color);
    // The smallest height of a text box of that font size: (size - 20) * 24 / 20 + 23.
    static double textLimitHeight(double fontSize);
    // The smallest width and height a picture may be resized to.
    static double imageLimitSize();

    // The vector a tool makes, with a new identifier (or `ID` when not empty) and a course
    // clock time stamp; none for a tool that makes none.
    static ZebWbVectorPtr genVectorWithTool(ZebWhiteBoardTool tool, const QString &ID = {});
    // A new vector of a type number (ZebWbVectorType) with the current settings; none
    // outside 1 to 17. `kind` picks the shape of a diagram.
    static ZebWbVectorPtr genVectorWithType(int type, const QString &ID = {}, const QString &kind = {});
    static ZebWbVectorPtr genDiagramWithKind(const QString &kind);
    // The vector type a tool makes (0 for none).
    static int vectorTypeForTool(ZebWhiteBoardTool tool);

    // Conversions between view points and canvas fractions (cut to five decimals), on the
    // current canvas `wbSize` or the given size.
    static void convertPoint(const QPointF &point, ZebWbVecPoint &vector);
    static void convertSize(const QSizeF &size, ZebWbVecSquare &vector);
    static void convertPoint(const QPointF &point, const QSizeF &size, ZebWbVecSquare &vector);
    static QPointF convertVectorToPoint(const ZebWbVecPoint &vector);
    static QPointF convertVectorToPoint(const ZebWbVecPoint &vector, const QSizeF &wbSize);
    static QRectF convertVectorToNSRect(const ZebWbVecSquare &vector);
    static QRectF convertVectorToNSRect(const ZebWbVecSquare &vector, const QSizeF &wbSize);
    static QPointF convertPointScaleToPoint(const QPointF &scale);
    static QPointF convertPointScaleToPoint(const QPointF &scale, const QSizeF &wbSize);
    static QPointF convertPointToScale(const QPointF &point);

    // v * 100000 truncated toward zero, / 100000.
    static double trunc5(double v);

signals:
    void toolChanged(ZebWhiteBoardTool tool);

private:
    ZWBToolManager();
    void resetSettings();
    QString paletteColor(const QString &color) const;

    QStringList m_colorArr;
    QList<double> m_lineWidthArr;
    QList<double> m_markerWidthArr;
    QList<double> m_eraserWidthArr;
    QString m_lineColor;
    qint64 m_lineWidthIndex = 1;
    QString m_diagramColor;
    qint64 m_diagramWidthIndex = 1;
    QString m_markerColor;
    qint64 m_markerWidthIndex = 1;
    double m_markerColorAlpha = 0.37;
    qint64 m_eraserWidthIndex = 0;
    ZebWhiteBoardTool m_tool = ZebWhiteBoardTool::move;
    QString m_textColor;
    std::optional<QString> m_textBgColor;
    double m_textFontSize = 20;
    quint64 m_currentPage = 1;
    quint64 m_totalPage = 1;
    quint64 m_whiteBoardCount = 1;
    QSizeF m_wbSize{400, 225};
    QSizeF m_wbBaseSize{400, 225};
    std::atomic<quint64> m_version{0};
};
