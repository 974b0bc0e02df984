#include "notifier/ui/plain_text.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace qm::ui {
namespace {

// Shows its widget's tool tip itself, escaped, in place of the toolkit's guess at the format.
class PlainToolTip : public QObject {
public:
    explicit PlainToolTip(QWidget* widget) : QObject(widget), widget_(widget) {
        setObjectName(QStringLiteral("PlainToolTip"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_ || event->type() != QEvent::ToolTip)
            return false;
        const QString tip = widget_->toolTip();
        if (tip.isEmpty())
            return false; // the widget passes the event on to its parent as usual
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal),
                           widget_, QRect(), widget_->toolTipDuration());
        return true;
    }

private:
    QWidget* widget_;
};

} // namespace

void setPlainLabelText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    if (!widget->findChild<QObject*>(QStringLiteral("PlainToolTip"), Qt::FindDirectChildrenOnly))
        widget->installEventFilter(new PlainToolTip(widget));
    widget->setToolTip(text);
}

} // namespace qm::ui
