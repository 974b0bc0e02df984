#include "notifier/ui/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qm::ui::TAAForm1 AAForm1;
    AAForm1.show();
    return app.exec();
}
