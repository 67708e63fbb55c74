#include "dm.h"
#include "frmvavizidez.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZarpoVavizidez"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zarpo Vidizared"));

    TDM dm;              // reads the settings file and opens the database
    TFrmVavizidez frm;
    frm.start();         // shows the window
    return app.exec();
}
