// The floor for the tray benchmark: a Qt program that only shows a tray icon.
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QPixmap picture(22, 22);
    picture.fill(Qt::transparent);
    QPainter(&picture).fillRect(4, 4, 14, 14, Qt::white);
    QSystemTrayIcon icon{QIcon(picture)};
    icon.show();
    return application.exec();
}
