// The yardstick of bench_startup: the least Qt Widgets program that shows a window, one
// label, and reports its first painting the way Orvalis does.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>

namespace {

class Label : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (m_reported)
            return;
        m_reported = true;
        QMetaObject::invokeMethod(
            this,
            [] {
                QFile out;
                if (out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
                    out.write("orvalis: window shown QLabel\n");
            },
            Qt::QueuedConnection);
    }

private:
    bool m_reported = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Label label(QStringLiteral("Orvalis"));
    label.resize(400, 300);
    label.show();
    return app.exec();
}
