#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>
#include <functional>

class QWidget;

namespace qm::ui {

// Keeps a window of fixed size on its screen: it gets the size it asks for where the screen's
// available area has room for it and its frame, less where it has not, and its frame stays
// inside that area. A window not yet on the screen, or whose frame the window manager has only
// now drawn, is centred; one the user sees keeps its place, moved only as far as it must. When
// the area changes (a panel comes, goes or changes size; a screen is added or taken away) a
// window on screen is fitted again.
class WindowSizer : public QObject {
public:
    // initial: the size asked for until setSize; fitLists: told how much height the window
    // lacks, the lower lists give it up first.
    WindowSizer(QWidget& window, QSize initial, std::function<void(int shortfall)> fitLists);

    void setSize(int width, int height);
    QSize wantedSize() const { return wanted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    QMargins frameMargins() const;

    QWidget& window_;
    std::function<void(int)> fitLists_;
    QSize wanted_;
    QMargins fittedFrame_; // the frame the window was last fitted with
    bool placed_ = false;  // shown at a place of its own, which it keeps from then on
};

} // namespace qm::ui
