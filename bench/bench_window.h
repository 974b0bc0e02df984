#pragma once

// The notifier's window as the program starts it, for the benchmarks that drive it: a program
// folder and key folder of its own, no time server, the directory server refused at once.

#include "notifier/core/clock_time.h"
#include "notifier/ui/main_window.h"
#include "platform/data_protection.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <memory>

namespace qm::bench {

class BenchWindow {
public:
    // Returns once the first paint is done (the network date and the directory are in).
    BenchWindow() {
        ui::StartupEnvironment environment;
        environment.programDir = programDir_.path();
        environment.protection = &protection_;
        environment.settings.timeServer = QStringLiteral("bench");
        environment.settings.directoryUrl = QStringLiteral("https://127.0.0.1:1/none.txt");
        environment.timeQuery = [](std::u16string_view) { return core::localNow(); };
        form_ = std::make_unique<ui::MainWindow>(std::move(environment));
        QEventLoop loop;
        QObject::connect(form_.get(), &ui::MainWindow::startedUp, &loop, &QEventLoop::quit);
        form_->showFirstTime();
        loop.exec();
    }
    ui::MainWindow& form() { return *form_; }

private:
    QTemporaryDir programDir_;
    QTemporaryDir keyDir_;
    platform::DataProtection protection_{keyDir_.path().toStdString(), false};
    std::unique_ptr<ui::MainWindow> form_;
};

} // namespace qm::bench
