#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("OrvelSign"));
    QWidget window;
    window.setWindowTitle(QString::fromUtf8("Орвел Подпись"));
    window.resize(480, 760);
    window.show();
    return app.exec();
}
