/*
 * Holds the drawing settings in one shared object and turns them into new vectors and into
 * coordinates. A tool is mapped to a vector type, the factory builds the matching class and fills
 * it from the current colours and width tables, and ZebWbVectorManager supplies its time stamp and
 * identifier. Conversions divide by the current canvas size and move the origin to the canvas
 * centre, so both dimensions must be nonzero. The protocol version affects the tables, the
 * eraser's type and the vertical position of frames, so it has to be set before vectors are made
 * or converted.
 */
#include "Manager/ZWBToolManager.h"

#include "Manager/ZebWbVectorManager.h"
#include "Vector/ZebWbVectors.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QStringList kPalette{u"#FF3467"_s, u"#21A7FF"_s, u"#FFA400"_s, u"#00CDB1"_s,
                           u"#9763FF"_s, u"#303033"_s, u"#FFFFFF"_s};

// Width tables by protocol version (points on the reference canvas).
QList<double> lineWidthsFor(quint64 version)
{
    // Versions other than 1, not just 0, get the three-entry table; the marker table below follows
    // the same rule.
    return version == 1 ? QList<double>{2, 4, 6, 8, 10} : QList<double>{2, 4, 7};
}

QList<double> markerWidthsFor(quint64 version)
{
    return version == 1 ? QList<double>{16, 30, 44, 58, 72} : QList<double>{8, 14, 20};
}

// The entry at `index`, else the first; read at single precision like the tables' users.
double entryOrFirst(const QList<double> &table, qint64 index)
{
    if (table.isEmpty())
        return 0;
    // An index can outlive its table because setVersion() leaves the indexes alone: line index 4
    // means 10 under version 1, but after a change to version 0 it is out of range and gives 2.
    const double v = (index >= 0 && index < table.size()) ? table.at(index) : table.constFirst();
    return double(float(v));
}

// The colour cut to "#RRGGBB" (six characters when there is no "#").
QString cutColor(const QString &color)
{
    return color.left(color.startsWith(u'#') ? 7 : 6);
}

QString normalisedColor(const QString &color)
{
    // For example "ff3467ff" becomes "#ff3467ff", has nine characters ending in "ff", and is
    // stored as "#FF3467". Another alpha such as "80" stays in the stored text, though
    // paletteColor() later cuts it off.
    QString c = color.startsWith(u'#') ? color : u'#' + color;
    if (c.size() == 9 && c.right(2).toLower() == "ff"_L1)
        c = c.left(7);
    return c.toUpper();
}

// Tests the runtime type, so a frame passed as a plain ZebWbVecPoint reference is still
// recognised, as are classes derived from ZebWbVecSquare. The static_casts in the conversions rely
// on this test.
bool isFramed(const ZebWbVecPoint &vector) { return dynamic_cast<const ZebWbVecSquare *>(&vector); }

} // namespace

ZWBToolManager &ZWBToolManager::sharedManager()
{
    // Never destroyed: it lives for the whole run and may outlive the application object.
    static ZWBToolManager *instance = new ZWBToolManager;
    return *instance;
}

ZWBToolManager::ZWBToolManager()
    : m_colorArr(kPalette)
    , m_lineWidthArr(lineWidthsFor(0))
    , m_markerWidthArr(markerWidthsFor(0))
    , m_eraserWidthArr{20}
{
    // The first use may come from a worker (the course clock reads `version`); the object
    // belongs to the GUI thread like its observers.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
    // Needs m_colorArr filled, since the default colours are its first entry; the initialiser list
    // has done that by now.
    resetSettings();
}

void ZWBToolManager::resetSettings()
{
    m_lineColor = m_colorArr.constFirst();
    m_markerColor = m_colorArr.constFirst();
    m_diagramColor = m_colorArr.constFirst();
    m_textColor = m_colorArr.constFirst();
    m_lineWidthIndex = 1;
    m_diagramWidthIndex = 1;
    m_markerWidthIndex = 1;
    m_eraserWidthIndex = 0;
    m_tool = ZebWhiteBoardTool::move;
    m_textBgColor.reset();
    m_textFontSize = 20;
    m_currentPage = 1;
    m_totalPage = 1;
    m_whiteBoardCount = 1;
}

void ZWBToolManager::setToDefault()
{
    ZWBToolManager &m = sharedManager();
    m.resetSettings();
    // Emitted after the reset is complete, so directly connected slots read the new values. It
    // goes out even if the tool was already move.
    emit m.toolChanged(m.m_tool);
}

QString ZWBToolManager::paletteColor(const QString &color) const
{
    // Drops any alpha before adding "FF", so the result is opaque whatever was stored: "#FF346780"
    // gives "#FF3467FF".
    return (cutColor(color) + "FF"_L1).toUpper();
}

QString ZWBToolManager::lineColor() const { return paletteColor(m_lineColor); }

QString ZWBToolManager::diagramColor() const { return paletteColor(m_diagramColor); }

QString ZWBToolManager::textColor() const { return paletteColor(m_textColor); }

std::optional<QString> ZWBToolManager::textBgColor() const
{
    if (!m_textBgColor)
        return std::nullopt;
    return paletteColor(*m_textBgColor);
}

QString ZWBToolManager::markerColor() const
{
    // Truncates rather than rounds: 0.37 * 255 = 94.35 becomes 94, written as "5e". Finite values
    // are clamped to 0..255 and NaN or infinity gives 0, because converting an out-of-range double
    // to int is undefined.
    const double scaled = std::trunc(m_markerColorAlpha * 255);
    const int alpha = std::isfinite(scaled) ? int(std::clamp(scaled, 0.0, 255.0)) : 0;
    return cutColor(m_markerColor) + QStringLiteral("%1").arg(alpha, 2, 16, QLatin1Char('0'));
}

void ZWBToolManager::setLineColor(const QString &color)
{
    // The getter's "#FF3467FF" is not a palette entry, so handing it back here changes nothing;
    // pass an entry of colorArr() instead. The diagram and marker setters work the same way.
    if (m_colorArr.contains(color))
        m_lineColor = color;
}

void ZWBToolManager::setDiagramColor(const QString &color)
{
    if (m_colorArr.contains(color))
        m_diagramColor = color;
}

void ZWBToolManager::setMarkerColor(const QString &color)
{
    if (m_colorArr.contains(color))
        m_markerColor = color;
}

void ZWBToolManager::setTextColor(const QString &color) { m_textColor = normalisedColor(color); }

void ZWBToolManager::setTextBgColor(const std::optional<QString> &color)
{
    if (color)
        m_textBgColor = normalisedColor(*color);
    else
        m_textBgColor.reset();
}

void ZWBToolManager::setLineWidthIndex(qint64 index)
{
    if (index >= 0 && index < m_lineWidthArr.size())
        m_lineWidthIndex = index;
}

void ZWBToolManager::setDiagramWidthIndex(qint64 index)
{
    // Diagrams have no width table of their own; the index is checked against the line table,
    // which genVectorWithType() also reads for them.
    if (index >= 0 && index < m_lineWidthArr.size())
        m_diagramWidthIndex = index;
}

void ZWBToolManager::setMarkerWidthIndex(qint64 index) { m_markerWidthIndex = index; }

void ZWBToolManager::setEraserWidthIndex(qint64 index)
{
    if (index >= 0 && index < m_eraserWidthArr.size())
        m_eraserWidthIndex = index;
}

void ZWBToolManager::setTool(ZebWhiteBoardTool tool)
{
    m_tool = tool;
    emit toolChanged(tool);
}

void ZWBToolManager::setTextFontSize(double size)
{
    // NaN fails both comparisons, so it leaves the old size in place like any other size outside 8
    // to 72.
    if (size >= textFontMinSize() && size <= textFontMaxSize())
        m_textFontSize = size;
}

// Replaces both tables together with the version but keeps the chosen indexes. Only m_version is
// atomic; the lists are plain members, so this call belongs on the GUI thread with their readers.
void ZWBToolManager::setVersion(quint64 version)
{
    m_version = version;
    m_lineWidthArr = lineWidthsFor(version);
    m_markerWidthArr = markerWidthsFor(version);
}

double ZWBToolManager::lineWidth(qint64 index) { return entryOrFirst(sharedManager().m_lineWidthArr, index); }

double ZWBToolManager::eraserWidth(qint64 index) { return entryOrFirst(sharedManager().m_eraserWidthArr, index); }

double ZWBToolManager::markerWidth(qint64 index) { return entryOrFirst(sharedManager().m_markerWidthArr, index); }

QString ZWBToolManager::colorStringWithIndex(qint64 index)
{
    const QStringList &palette = sharedManager().m_colorArr;
    return (index >= 0 && index < palette.size()) ? palette.at(index) : palette.constFirst();
}

// Matches by prefix so that alpha digits do not matter: "21A7FFFF" becomes "#21A7FFFF", starts
// with "#21A7FF" and gives 1. The comparison is case-sensitive, and 0 means either the first
// colour or no match.
qint64 ZWBToolManager::indexOfColor(const QString &color)
{
    if (color.size() < 6)
        return 0;
    const QString c = color.startsWith(u'#') ? color : u'#' + color;
    const QStringList &palette = sharedManager().m_colorArr;
    for (qsizetype i = 0; i < palette.size(); ++i) {
        if (c.startsWith(palette.at(i)))
            return i;
    }
    return 0;
}

// Grows by 1.2 per point of font size: 20 gives 23, 40 gives 47 and 8 gives 8.6.
double ZWBToolManager::textLimitHeight(double fontSize) { return (fontSize - 20) * 24 / 20 + 23; }

double ZWBToolManager::imageLimitSize() { return 10; }

int ZWBToolManager::vectorTypeForTool(ZebWhiteBoardTool tool)
{
    switch (tool) {
    case ZebWhiteBoardTool::pencil:
        return int(ZebWbVectorType::line);
    case ZebWhiteBoardTool::cursor:
        return int(ZebWbVectorType::cursor);
    case ZebWhiteBoardTool::eraser:
        // The eraser is the one tool whose type depends on the version. A version other than 0 or
        // 1 yields 0, so genVectorWithTool() then returns null.
        switch (sharedManager().version()) {
        case 0:
            return int(ZebWbVectorType::eraser);
        case 1:
            return int(ZebWbVectorType::remove);
        default:
            return 0;
        }
    case ZebWhiteBoardTool::text:
        return int(ZebWbVectorType::text);
    case ZebWhiteBoardTool::delete_:
        return int(ZebWbVectorType::remove);
    case ZebWhiteBoardTool::image:
        return int(ZebWbVectorType::image);
    case ZebWhiteBoardTool::camera:
        return int(ZebWbVectorType::camera);
    case ZebWhiteBoardTool::clear:
        return int(ZebWbVectorType::clear);
    case ZebWhiteBoardTool::markerPen:
        return int(ZebWbVectorType::markerPen);
    case ZebWhiteBoardTool::media:
        return int(ZebWbVectorType::media);
    default:
        return 0; // move, 10, 12 and anything unknown make no vector
    }
}

ZebWbVectorPtr ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool tool, const QString &ID)
{
    const int type = vectorTypeForTool(tool);
    return type ? genVectorWithType(type, ID) : nullptr;
}

ZebWbVectorPtr ZWBToolManager::genDiagramWithKind(const QString &kind)
{
    return genVectorWithType(int(ZebWbVectorType::diagram), {}, kind);
}

ZebWbVectorPtr ZWBToolManager::genVectorWithType(int type, const QString &ID, const QString &kind)
{
    // The name lookup doubles as the range check: a number without a name ends here, before it is
    // cast to the enum.
    const QString typeString = ZebWbVectorDefines::vectorType(type);
    if (typeString.isEmpty())
        return nullptr;
    const ZWBToolManager &m = sharedManager();
    // Strokes and diagrams record the reference canvas width next to their pixel width, because
    // the width tables hold at that size. Text records the current canvas width instead.
    const qint64 basePs = qint64(m.m_wbBaseSize.width());

    ZebWbVectorPtr v;
    switch (ZebWbVectorType(type)) {
    case ZebWbVectorType::cursor:
    case ZebWbVectorType::image:
    case ZebWbVectorType::camera:
        v = std::make_shared<ZebWbVecFile>(typeString);
        break;
    case ZebWbVectorType::text: {
        auto t = std::make_shared<ZebWbVecText>(typeString);
        t->fontSize = m.m_textFontSize;
        t->color = m.textColor();
        t->bgColor = m.textBgColor();
        if (m.version() == 1)
            t->fontName = u"Arial"_s;
        t->w = 0.2;
        t->h = 0.1;
        t->ps = qint64(m.m_wbSize.width());
        v = t;
        break;
    }
    case ZebWbVectorType::line: {
        auto l = std::make_shared<ZebWbVecLine>(typeString);
        l->color = m.lineColor();
        l->widthIndex = m.m_lineWidthIndex;
        l->pixel = qint64(lineWidth(m.m_lineWidthIndex));
        l->ps = basePs;
        v = l;
        break;
    }
    case ZebWbVectorType::eraser: {
        auto l = std::make_shared<ZebWbVecLine>(typeString);
        l->widthIndex = m.m_eraserWidthIndex;
        l->pixel = qint64(eraserWidth(m.m_eraserWidthIndex));
        l->ps = basePs;
        v = l;
        break;
    }
    case ZebWbVectorType::markerPen: {
        auto l = std::make_shared<ZebWbVecLine>(typeString);
        l->color = m.markerColor();
        l->widthIndex = m.m_markerWidthIndex;
        // The pixel width comes from the fallback lookup while widthIndex keeps the raw value:
        // marker index 7 under version 0 is stored as 7 with a pixel width of 8.
        l->pixel = qint64(markerWidth(m.m_markerWidthIndex));
        l->ps = basePs;
        v = l;
        break;
    }
    case ZebWbVectorType::diagram: {
        std::shared_ptr<ZebWbVecDiagram> d;
        // Circle and ellipse share a class and are told apart by the kind stored below. Other
        // kinds, including an empty one, become a plain ZebWbVecDiagram.
        if (kind == ZebWBVectorStrKindCircle || kind == ZebWBVectorStrKindEllipse)
            d = std::make_shared<ZebWbVecCircle>(typeString);
        else
            d = std::make_shared<ZebWbVecDiagram>(typeString);
        d->kind = kind;
        d->color = m.diagramColor();
        d->pixel = qint64(lineWidth(m.m_diagramWidthIndex));
        d->ps = basePs;
        v = d;
        break;
    }
    case ZebWbVectorType::micPhone:
    case ZebWbVectorType::instruction:
        v = std::make_shared<ZebWbBaseVector>(typeString);
        break;
    case ZebWbVectorType::media:
        v = std::make_shared<ZebWbVecVideo>(typeString);
        break;
    case ZebWbVectorType::clear:
        v = std::make_shared<ZebWbVecClear>(typeString);
        break;
    case ZebWbVectorType::remove:
        v = std::make_shared<ZebWbVecRemove>(typeString);
        break;
    case ZebWbVectorType::switchPage:
        v = std::make_shared<ZebWbVecSwitchPage>(typeString);
        break;
    case ZebWbVectorType::magnifier:
        v = std::make_shared<ZebWbVecSquare>(typeString);
        break;
    case ZebWbVectorType::mediaList:
        v = std::make_shared<ZebWbVecMediaList>(typeString);
        break;
    case ZebWbVectorType::offset:
        v = std::make_shared<ZebWbVecOffset>(typeString);
        break;
    }
    if (!v)
        return nullptr;
    // Stamped in one place for all types, and only once a vector exists, so a failed request uses
    // up no identifier number. A caller's own ID skips genID() altogether.
    ZebWbVectorManager &clock = ZebWbVectorManager::shareManager();
    v->ts = clock.genTs();
    v->ID = ID.isEmpty() ? clock.genID() : ID;
    return v;
}

// Cuts toward zero on both sides: 0.123456 gives 0.12345 and -0.123456 gives -0.12345.
double ZWBToolManager::trunc5(double v) { return std::trunc(v * 100000) / 100000; }

// On a 400 x 225 canvas, x = 100 gives 100 / 400 - 0.5 = -0.25. For a frame under version 1 the
// height is added first: y = 0 with h = 0.25 gives 56.25 / 225 - 0.5 = -0.25, where version 0
// gives -0.5.
void ZWBToolManager::convertPoint(const QPointF &point, ZebWbVecPoint &vector)
{
    const ZWBToolManager &m = sharedManager();
    const double W = m.m_wbSize.width(), H = m.m_wbSize.height();
    vector.x = trunc5(point.x() / W - 0.5);
    if (m.version() == 1 && isFramed(vector)) {
        // Protocol 1 places a frame by its other vertical edge.
        const double h = static_cast<const ZebWbVecSquare &>(vector).h;
        vector.y = trunc5((point.y() + H * h) / H - 0.5);
    } else {
        vector.y = trunc5(point.y() / H - 0.5);
    }
}

void ZWBToolManager::convertSize(const QSizeF &size, ZebWbVecSquare &vector)
{
    const QSizeF wb = sharedManager().m_wbSize;
    vector.w = trunc5(size.width() / wb.width());
    vector.h = trunc5(size.height() / wb.height());
}

void ZWBToolManager::convertPoint(const QPointF &point, const QSizeF &size, ZebWbVecSquare &vector)
{
    // The size must come first, since the point conversion reads vector.h under version 1 and
    // would otherwise shift by the old height.
    convertSize(size, vector);
    convertPoint(point, vector);
}

QPointF ZWBToolManager::convertVectorToPoint(const ZebWbVecPoint &vector)
{
    return convertVectorToPoint(vector, sharedManager().m_wbSize);
}

QPointF ZWBToolManager::convertVectorToPoint(const ZebWbVecPoint &vector, const QSizeF &wbSize)
{
    const double W = wbSize.width(), H = wbSize.height();
    double y = vector.y;
    // Undoes the shift made by convertPoint(): y = -0.25 with h = 0.25 returns to -0.5, which is
    // view y = 0.
    if (sharedManager().version() == 1 && isFramed(vector))
        y -= static_cast<const ZebWbVecSquare &>(vector).h;
    return {W * (vector.x + 0.5), H * (y + 0.5)};
}

QRectF ZWBToolManager::convertVectorToNSRect(const ZebWbVecSquare &vector)
{
    return convertVectorToNSRect(vector, sharedManager().m_wbSize);
}

QRectF ZWBToolManager::convertVectorToNSRect(const ZebWbVecSquare &vector, const QSizeF &wbSize)
{
    // The origin already has the version shift removed, so the rectangle extends upward from it in
    // y-up space under either axis rule.
    const QPointF origin = convertVectorToPoint(vector, wbSize);
    return {origin, QSizeF(wbSize.width() * vector.w, wbSize.height() * vector.h)};
}

QPointF ZWBToolManager::convertPointScaleToPoint(const QPointF &scale)
{
    return convertPointScaleToPoint(scale, sharedManager().m_wbSize);
}

// Works on bare points, which have no height, so the version 1 shift does not apply here or in
// convertPointToScale().
QPointF ZWBToolManager::convertPointScaleToPoint(const QPointF &scale, const QSizeF &wbSize)
{
    return {wbSize.width() * (scale.x() + 0.5), wbSize.height() * (scale.y() + 0.5)};
}

QPointF ZWBToolManager::convertPointToScale(const QPointF &point)
{
    const QSizeF wb = sharedManager().m_wbSize;
    return {trunc5(point.x() / wb.width() - 0.5), trunc5(point.y() / wb.height() - 0.5)};
}
