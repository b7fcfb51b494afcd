// vormand: the recovery wizard.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vormand"));
    QApplication::setOrganizationName(QStringLiteral("Zorv Software"));
    return 0;
}
