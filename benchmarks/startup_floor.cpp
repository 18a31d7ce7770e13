// The floor of bench_startup: a bare Qt 5 program that opens a window of
// the software manager's size with a 30-row list, and says so on standard
// error when the list's rows are first drawn. Nothing of the tree is linked.

#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::fprintf(stderr, "floor drawn\n");
            std::fflush(stderr);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(950, 705);
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListWidget(&window);
    for (int i = 1; i <= 30; ++i)
        list->addItem(QStringLiteral("row %1").arg(i));
    layout->addWidget(list);
    FirstPaint firstPaint;
    list->viewport()->installEventFilter(&firstPaint);
    window.show();
    return app.exec();
}
