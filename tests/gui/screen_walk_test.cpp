// Every screen a user can meet, in each built-in language and in one skin of each family: every
// text fits its control in the control's own font, and no control overlaps a sibling or leaves
// its parent.
#include "gui_support.h"
#include "notifier/core/letter.h"
#include "notifier/core/skins.h"
#include "notifier/core/state_file.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/skin_dialog.h"
#include "notifier/ui/sound_dialog.h"
#include "setup/core/payload.h"
#include "setup/ui/setup_wizard.h"
#include "tests/support/temp_home.h"
#include "uninstall/question.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace qm::test {
namespace {

// ---- The check ----

QString describe(const QWidget* w) {
    // Builds the label a failure message uses to find a widget: its object name, or "(unnamed)"
    // when it has none, then its class name, e.g. "okButton QPushButton".
    const QString name = w->objectName().isEmpty() ? QStringLiteral("(unnamed)") : w->objectName();
    return name + QLatin1Char(' ') + QLatin1String(w->metaObject()->className());
}

// A button's text as drawn: a single & marks the shortcut and takes no room.
QString shownAs(QString text) {
    // A doubled ampersand stands for a literal one, so it is parked as \x01 before the single
    // ampersands are removed, then put back: "Save && &Quit" becomes "Save \x01 &Quit", then "Save
    // \x01 Quit", then "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Collects what is wrong on one screen. check() saves an optional picture, measures the text of
// the root and of each visible descendant in the same window, then tests how children sit inside
// their parents. Each finding is appended to failures as a line of text; nothing stops the walk.
class Walk {
    // Reset at the start of each check() and raised by each text measured, so a screen on which
    // nothing was measured is reported instead of passing without any check.
    int measured_ = 0; // texts measured on the screen walked last

public:
    // Read by the caller after the walk. Each entry already names the widget and its text.
    QStringList failures;
    QString picture; // the file name its picture takes in QM_SCREEN_WALK_DIR, for human review

    // Every visible control of a window (or a dialog) and every visible control under it.
    void check(QWidget* root) {
        // A picture is saved only when both the environment variable and picture are set. grab()
        // renders the root as it is laid out, before any check runs.
        const QString folder = qEnvironmentVariable("QM_SCREEN_WALK_DIR");
        if (!folder.isEmpty() && !picture.isEmpty())
            root->grab().save(QDir(folder).filePath(picture + QStringLiteral(".png")), "PNG");
        // The walk goes on even for a hidden root, but the screen is flagged.
        if (!root->isVisible())
            fail(root, root->windowTitle(), QStringLiteral("is not shown"));
        measured_ = 0;
        checkText(root);
        // findChildren searches recursively. Controls that are hidden, are windows of their own or
        // belong to another top-level window are skipped, since they are not part of this screen.
        for (const QWidget* w : root->findChildren<QWidget*>()) {
            if (w->isVisible() && !w->isWindow() && w->window() == root->window())
                checkText(w);
        }
        // Without this, a screen whose texts were all skipped would pass without having checked
        // anything.
        if (measured_ == 0)
            fail(root, root->windowTitle(), QStringLiteral("shows no text to measure"));
        // Placement is checked from the root down, after all texts.
        checkPlacement(root);
    }

    // A line reads: description, quoted text, then what went wrong, e.g. okButton QPushButton
    // "OK": needs 40x16, has 30x16.
    void fail(const QWidget* w, const QString& text, const QString& what) {
        failures << describe(w) + QStringLiteral(" \"") + text + QStringLiteral("\": ") + what;
    }

private:
    // `need` is what the text takes in the widget's font, `room` what it is given.
    void fits(const QWidget* w, const QString& text, QSize need, QRect room) {
        // Counted whether or not the text fits, so measured_ counts attempts, not successes.
        ++measured_;
        // Either dimension too small fails. Only sizes are compared, not where the text sits in
        // the room.
        if (need.width() > room.width() || need.height() > room.height())
            fail(w, text,
                 QStringLiteral("needs %1x%2, has %3x%4")
                     .arg(need.width())
                     .arg(need.height())
                     .arg(room.width())
                     .arg(room.height()));
    }

    // Width is the advance of the whole string on one line and height is one line of the font.
    // Nothing is elided or wrapped.
    static QSize oneLine(const QFontMetrics& fm, const QString& text) {
        return {fm.horizontalAdvance(text), fm.height()};
    }

    // The widget's class picks exactly one branch, and other classes are not measured.
    // QAbstractSpinBox is tested before QLineEdit, and check boxes and radio buttons fall into the
    // QAbstractButton branch. The metrics are the widget's own, so a font set on one control is
    // honoured.
    void checkText(const QWidget* w) {
        const QFontMetrics fm = w->fontMetrics();
        if (auto* label = qobject_cast<const QLabel*>(w)) {
            // Rich text is laid out by a document rather than by these metrics, so it is left
            // unmeasured. An empty label has nothing to fit.
            if (label->text().isEmpty() || Qt::mightBeRichText(label->text()))
                return;
            // Room starts from the contents rectangle, inside the frame, less the label's margin
            // on all four sides. The indent is then taken from the width only. A negative indent
            // counts as zero here.
            QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                        -label->margin(), -label->margin());
            room.setWidth(room.width() - std::max(label->indent(), 0));
            if (label->wordWrap()) {
                // Wrapped lines may not run below the label, nor a word too long for a line past
                // its side.
                ++measured_;
                // heightForWidth at the label's current width gives the height its wrapped text
                // needs. A label three wrapped lines high that is given two lines of height fails
                // here.
                const int need = label->heightForWidth(label->width());
                if (need > label->height())
                    fail(w, label->text(),
                         QStringLiteral("wraps to %1 high, has %2").arg(need).arg(label->height()));
                // A very tall rectangle makes boundingRect lay the text out at the room's width
                // with only the width limited. A single word longer than that width still sticks
                // out, so the result comes back wider than the room.
                const int widest =
                    fm.boundingRect(QRect(0, 0, room.width(), 100000),
                                    static_cast<int>(label->alignment()) | Qt::TextWordWrap,
                                    label->text())
                        .width();
                if (widest > room.width())
                    fail(w, label->text(),
                         QStringLiteral("a line needs %1 wide, has %2")
                             .arg(widest)
                             .arg(room.width()));
                return;
            }
            // A label with a buddy shows its mnemonic underlined, not as an ampersand.
            const QString shown = label->buddy() ? shownAs(label->text()) : label->text();
            // Each explicit line is measured on its own. Height is one line plus the line spacing
            // for each further line: three lines in a font 14 high with spacing 16 need 14 + 2*16
            // = 46.
            const QStringList lines = shown.split(QLatin1Char('\n'));
            int widest = 0;
            for (const QString& line : lines)
                widest = std::max(widest, fm.horizontalAdvance(line));
            const int lineCount = static_cast<int>(lines.size());
            fits(w, label->text(), QSize(widest, fm.height() + (lineCount - 1) * fm.lineSpacing()),
                 room);
        } else if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
            // The ampersand-free text decides whether there is anything to fit and is what gets
            // measured. The style option gets the raw text, as the button holds it.
            const QString text = shownAs(button->text());
            if (text.isEmpty())
                return;
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            // Push buttons are the default. Check boxes and radio buttons get their own contents
            // rectangles, which leave out the indicator.
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            if (qobject_cast<const QCheckBox*>(w))
                contents = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<const QRadioButton*>(w))
                contents = QStyle::SE_RadioButtonContents;
            else if (!qobject_cast<const QPushButton*>(w))
                return; // tool buttons here show pictures
            const QRect room = w->style()->subElementRect(contents, &option, w);
            QSize need = oneLine(fm, text);
            // An icon on a push button takes its width plus 4 from the room, so a 16-wide icon
            // adds 20 to the text's width.
            if (contents == QStyle::SE_PushButtonContents && !button->icon().isNull())
                need.rwidth() += button->iconSize().width() + 4;
            fits(w, text, need, room);
        } else if (auto* group = qobject_cast<const QGroupBox*>(w)) {
            if (group->title().isEmpty())
                return;
            // The title must fit the style's label rectangle, and that rectangle must itself lie
            // inside the box.
            const QRect title = titleRect(group);
            fits(w, group->title(), oneLine(fm, shownAs(group->title())), title);
            if (!group->rect().contains(title))
                fail(w, group->title(), QStringLiteral("title outside the box"));
        } else if (auto* bar = qobject_cast<const QTabBar*>(w)) {
            // Each tab is measured in the text rectangle the style gives inside that tab's own
            // rectangle. The option is built from the same shape and document mode the bar draws
            // with.
            for (int i = 0; i < bar->count(); ++i) {
                QStyleOptionTab option;
                option.initFrom(bar);
                option.shape = bar->shape();
                option.text = bar->tabText(i);
                option.rect = bar->tabRect(i);
                option.documentMode = bar->documentMode();
                const QRect room = w->style()->subElementRect(QStyle::SE_TabBarTabText, &option, w);
                fits(w, bar->tabText(i), oneLine(fm, shownAs(bar->tabText(i))), room);
                // A tab rectangle reaching past the bar means part of that tab is not drawn.
                if (!bar->rect().contains(bar->tabRect(i)))
                    fail(w, bar->tabText(i), QStringLiteral("tab outside its bar"));
            }
        } else if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) {
            // Room for every value it may take, arrows included.
            if (spin->sizeHint().width() > spin->width())
                fail(w, spin->text(),
                     QStringLiteral("its widest value needs %1 wide, has %2")
                         .arg(spin->sizeHint().width())
                         .arg(spin->width()));
        } else if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
            // Fields the program fills and sizes itself (times, dates, paths it shows): whole.
            // What people type may scroll.
            const bool sized = !edit->inputMask().isEmpty() || edit->isReadOnly() ||
                               edit->minimumWidth() == edit->maximumWidth();
            // A blank field shows nothing to fit. The line edit inside a spin box is covered by
            // the spin box's own check.
            if (edit->displayText().trimmed().isEmpty() ||
                qobject_cast<const QAbstractSpinBox*>(edit->parentWidget()))
                return;
            // The contents rectangle comes from the style, given the frame width the field would
            // draw. The field's text margins and two pixels on each side are then removed from it.
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.rect = edit->rect();
            option.lineWidth =
                edit->hasFrame()
                    ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                    : 0;
            QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
            const QMargins margins = edit->textMargins();
            room = room.marginsRemoved(margins).adjusted(2, 0, -2, 0); // the field's own margin
            const QSize need = oneLine(fm, edit->displayText());
            // A field the program sizes must show its whole text. The editable field of a combo
            // box is the exception, because it is measured with the combo. A field people type in
            // may be too narrow, but while it is unfocused it must have its cursor at 0, so its
            // text is shown from the start.
            if (sized && !qobject_cast<const QComboBox*>(edit->parentWidget()))
                fits(w, edit->displayText(), need, room);
            else if (need.width() > room.width() && !edit->hasFocus() &&
                     edit->cursorPosition() != 0)
                fail(w, edit->displayText(), QStringLiteral("shows the end of its text"));
        } else if (auto* view = qobject_cast<const QTreeView*>(w)) {
            // Only chosen columns of named tree views are checked. Their headers are separate
            // QHeaderView children and go through the next branch.
            checkCells(view);
        } else if (auto* header = qobject_cast<const QHeaderView*>(w)) {
            // Only a horizontal header with a model carries column titles to measure.
            if (header->orientation() != Qt::Horizontal || !header->model())
                return;
            // Sections are walked by logical index. Each section's rectangle comes from its
            // position in the viewport, so a moved or scrolled section is measured where it is
            // drawn.
            for (int logical = 0; logical < header->count(); ++logical) {
                if (header->isSectionHidden(logical))
                    continue;
                const QString text =
                    header->model()->headerData(logical, Qt::Horizontal).toString();
                QStyleOptionHeader option;
                option.initFrom(header);
                option.text = text;
                option.section = logical;
                option.orientation = Qt::Horizontal;
                option.textAlignment = header->defaultAlignment();
                option.rect = QRect(header->sectionViewportPosition(logical), 0,
                                    header->sectionSize(logical), header->height());
                const QRect room = w->style()->subElementRect(QStyle::SE_HeaderLabel, &option, w);
                fits(w, text, oneLine(fm, text), room);
                // right() is the last pixel column: a section at 0 with size 400 has right() 399
                // and passes in a viewport 400 wide.
                if (option.rect.right() > header->viewport()->width())
                    fail(w, text, QStringLiteral("column runs past the list's right edge"));
            }
        } else if (auto* combo = qobject_cast<const QComboBox*>(w)) {
            // With no current item or an empty one there is nothing to fit.
            if (combo->currentText().isEmpty())
                return;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.currentText = combo->currentText();
            option.currentIcon = combo->itemIcon(combo->currentIndex());
            option.iconSize = combo->iconSize();
            option.frame = combo->hasFrame();
            // The edit-field subcontrol is the space the style leaves for the text beside the
            // arrow and frame. A current icon takes its width plus 4 from it, as on push buttons.
            const QRect room = w->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, w);
            QSize need = oneLine(fm, combo->currentText());
            if (!option.currentIcon.isNull())
                need.rwidth() += option.iconSize.width() + 4;
            fits(w, combo->currentText(), need, room);
        }
    }

    // The columns whose cells the program writes itself (dates, times, ports): read whole, never
    // elided. Names and subjects come from people and may be cut.
    void checkCells(const QTreeView* view) {
        // Each entry names a view by object name and lists the columns whose cells in view must
        // show their text whole. Views not listed get no cell check.
        struct WholeColumns {
            const char* view;
            std::vector<int> columns;
        };
        static const WholeColumns kWhole[] = {
            {"accountsView", {3}},
            {"lettersView", {0}},
            {"eventsView", {0, 2}},
            {"firedView", {0}},
        };
        const QFontMetrics fm = view->fontMetrics();
        // The focus frame's horizontal margin plus one is allowed on each side of a cell, so twice
        // that is added to the text's width.
        const int margin =
            2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        for (const WholeColumns& whole : kWhole) {
            if (view->objectName() != QLatin1String(whole.view))
                continue;
            // Every row of the model is visited, but only the cells that intersect the viewport
            // are measured.
            for (int row = 0; row < view->model()->rowCount(); ++row)
                for (int column : whole.columns) {
                    const QModelIndex index = view->model()->index(row, column);
                    const QString text = index.data().toString();
                    // Rows scrolled out of view are not looked at.
                    const QRect cell =
                        view->visualRect(index).intersected(view->viewport()->rect());
                    // An empty intersection means the row is scrolled outside the viewport.
                    if (text.isEmpty() || cell.isEmpty())
                        continue;
                    // The need's height is 0, so only width can fail. Text 80 wide with a margin
                    // of 8 needs 88 and fails in a cell 85 wide.
                    fits(view, text, QSize(fm.horizontalAdvance(text) + margin, 0), cell);
                }
        }
    }

    // Builds the option the group box would paint with, so the style returns the label rectangle
    // it draws the title in. The rectangle is used both to measure the title and to keep children
    // off it.
    static QRect titleRect(const QGroupBox* group) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.textAlignment = Qt::Alignment(group->alignment());
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.features = group->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        return group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                              QStyle::SC_GroupBoxLabel, group);
    }

    // Controls whose inner parts are the toolkit's own business.
    static bool composite(const QWidget* w) {
        // checkPlacement stops at these classes: their children are inner pieces placed by the
        // toolkit, not by the program.
        return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
               qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
               qobject_cast<const QTabBar*>(w) || qobject_cast<const QAbstractButton*>(w) ||
               qobject_cast<const QProgressBar*>(w) || qobject_cast<const QTabWidget*>(w);
    }

    // Works recursively. Each visible child is tested against its parent and its later siblings,
    // then its own children are walked. A tab widget has only its current page walked, since the
    // other pages are not shown.
    void checkPlacement(const QWidget* parent) {
        if (auto* tabs = qobject_cast<const QTabWidget*>(parent)) {
            if (QWidget* page = tabs->currentWidget())
                checkPlacement(page);
            return;
        }
        if (composite(parent))
            return;
        std::vector<const QWidget*> children;
        // children() gives direct children only; the recursion at the end reaches deeper levels.
        for (QObject* o : parent->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            // A dialog's size grip floats over its corner by design.
            if (child && !child->isWindow() && child->isVisible() &&
                !qobject_cast<QSizeGrip*>(child))
                children.push_back(child);
        }
        const auto* group = qobject_cast<const QGroupBox*>(parent);
        // A parent that is not a group box, or one without a title, gives an invalid rectangle,
        // which turns off the title test below.
        const QRect title = group && !group->title().isEmpty() ? titleRect(group) : QRect();
        for (std::size_t i = 0; i < children.size(); ++i) {
            const QRect g = children[i]->geometry();
            // Geometry is in the parent's coordinates, so it is compared with the parent's rect,
            // which starts at 0,0.
            if (!parent->rect().contains(g))
                fail(children[i], widgetText(children[i]),
                     QStringLiteral("leaves %1 (%2 in %3x%4)")
                         .arg(describe(parent), rectText(g))
                         .arg(parent->width())
                         .arg(parent->height()));
            if (title.isValid() && g.intersects(title))
                fail(children[i], widgetText(children[i]),
                     QStringLiteral("covers the title of ") + describe(parent));
            // Each pair of siblings is compared once, with j starting past i. Rectangles that only
            // touch at an edge share no pixel and do not count.
            for (std::size_t j = i + 1; j < children.size(); ++j) {
                if (g.intersects(children[j]->geometry()))
                    fail(children[i], widgetText(children[i]),
                         QStringLiteral("overlaps ") + describe(children[j]) +
                             QStringLiteral(" \"") + widgetText(children[j]) +
                             QStringLiteral("\" (") + rectText(g) + QStringLiteral(" and ") +
                             rectText(children[j]->geometry()) + QStringLiteral(")"));
            }
            // The walk descends only after this child has been tested against all later siblings.
            checkPlacement(children[i]);
        }
    }

    static QString rectText(QRect r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    // Supplies the text shown in placement messages. Widgets other than labels, buttons and group
    // boxes give an empty string.
    static QString widgetText(const QWidget* w) {
        if (auto* label = qobject_cast<const QLabel*>(w))
            return label->text();
        if (auto* button = qobject_cast<const QAbstractButton*>(w))
            return button->text();
        if (auto* group = qobject_cast<const QGroupBox*>(w))
            return group->title();
        return {};
    }
};

// Lays a shown window out as the user would see it, then walks it.
void settle() {
    // Handling posted events can post more, so three rounds are run to let layouts and resizes
    // settle before anything is measured.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Runs `open` (which shows a modal dialog and returns when it closes); the dialog is walked while
// it is up, then closed.
void walkModal(Walk& walk, const std::function<void()>& open) {
    // The callback runs inside open() while the dialog is up. seen records that it ran, so a
    // dialog that never appeared is reported.
    bool seen = false;
    whenModal([&](QDialog* dialog) {
        settle();
        walk.check(dialog);
        seen = true;
        // Rejecting closes the dialog, which lets open() return.
        dialog->reject();
    });
    open();
    if (!seen)
        walk.failures << QStringLiteral("the dialog never opened");
}

// ---- The notifier ----

struct Case {
    // From 0 to 2. It indexes kLanguages for names and is stored as the saved language index.
    int language;
    int skin;
};

// Lets googletest print a failing parameter as its language and skin instead of as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << "language " << c.language << ", skin " << c.skin;
}

// The default skin, one skin of each frame family, the first dark one, and one skin of each
// button style not met by then (frames and buttons give controls their borders and paddings).
std::vector<int> familySkins() {
    // The default skin is placed first, so it is always tested and never added twice.
    std::vector<int> skins = {core::kDefaultSkinIndex};
    // Adds the first built-in skin whose look passes the predicate, unless that skin is already
    // chosen. It stops at the first match even when that match was a duplicate, so each call adds
    // at most one skin.
    const auto firstWhere = [&skins](auto&& wanted) {
        for (const core::Skin& skin : core::builtInSkins())
            if (wanted(skin.look)) {
                if (std::find(skins.begin(), skins.end(), skin.index) == skins.end())
                    skins.push_back(skin.index);
                return;
            }
    };
    using core::FrameStyle;
    // Frame families are covered with light skins; the first dark skin is taken separately below.
    for (const FrameStyle frame : {FrameStyle::Flat, FrameStyle::Rounded, FrameStyle::Glass,
                                   FrameStyle::Classic, FrameStyle::Metallic})
        firstWhere(
            [frame](const core::SkinLook& look) { return look.frame == frame && !look.dark; });
    firstWhere([](const core::SkinLook& look) { return look.dark; });
    using core::ButtonStyle;
    for (const ButtonStyle buttons :
         {ButtonStyle::Plain, ButtonStyle::Gradient, ButtonStyle::Glossy, ButtonStyle::Raised,
          ButtonStyle::Outline}) {
        // A button style already carried by a chosen skin needs no extra case. If the default skin
        // has Plain buttons, no skin is added for Plain.
        const bool met = std::any_of(skins.begin(), skins.end(), [buttons](int index) {
            return core::findSkin(index)->look.buttons == buttons;
        });
        if (!met)
            firstWhere([buttons](const core::SkinLook& look) { return look.buttons == buttons; });
    }
    return skins;
}

// Every language is crossed with every chosen skin: three languages and seven skins would make 21
// cases.
std::vector<Case> cases() {
    std::vector<Case> cases;
    for (int language : {0, 1, 2})
        for (int skin : familySkins())
            cases.push_back({language, skin});
    return cases;
}

// Indexed by Case::language; used in test names, picture names and failure messages.
const char* const kLanguages[] = {"rus", "bel", "ukr"};

// Names each instance after its language and skin, e.g. rus_skin3, using only letters, digits and
// an underscore.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(kLanguages[info.param.language]) + "_skin" + std::to_string(info.param.skin);
}

// A start with two accounts and a weekly and a dated event in the case's language and skin.
void fill(core::SharedState& saved, const Case& c, core::LocalTime now) {
    using namespace std::chrono_literals;
    // The saved options decide the language and skin the window starts in, which the test asserts
    // for the skin.
    saved.options.languageIndex = static_cast<std::uint8_t>(c.language);
    saved.options.skinIndex = static_cast<std::uint8_t>(c.skin);
    // Enough accounts for a scroll bar beside their list.
    const std::pair<std::u16string, std::u16string> accounts[] = {
        {u"ivan.petrov", u"example.org"}, {u"olga", u"mail.example.net"}, {u"anna", u"yandex.ru"},
        {u"boris", u"mail.ru"},           {u"galina", u"gmail.com"},      {u"dmitry", u"ukr.net"},
        {u"elena", u"outlook.com"},       {u"zhanna", u"tut.by"}};
    // Every account gets the same password and port, and its IMAP host is built from its domain:
    // example.org gives imap.example.org.
    for (const auto& [login, domain] : accounts) {
        auto account = std::make_unique<core::Account>();
        account->login = login;
        account->domain = domain;
        account->password = u"secret";
        account->imapHost = u"imap." + domain;
        account->imapPort = 993;
        saved.accounts.push_back(std::move(account));
    }
    auto weekly = std::make_unique<core::ReminderEvent>();
    weekly->name = u"Зарядка";
    weekly->timeOfDay = 7h + 30min;
    weekly->weekdays = {false, true, false, true, false, true, false, false};
    saved.events.push_back(std::move(weekly));
    auto dated = std::make_unique<core::ReminderEvent>();
    dated->name = u"Врач";
    dated->timeOfDay = 9h + 30min;
    // Dated thirty days after the test's start, so the event is still ahead while the test runs.
    dated->date = core::dayOf(now) + std::chrono::days{30};
    saved.events.push_back(std::move(dated));
    // Enough further events for a scroll bar beside the list.
    for (int day = 1; day <= 30; ++day) {
        auto later = std::make_unique<core::ReminderEvent>();
        later->name = u"Оплата счёта " + std::u16string(1, static_cast<char16_t>(u'А' + day));
        later->timeOfDay = 18h;
        later->date = core::dayOf(now) + std::chrono::days{300 + day};
        saved.events.push_back(std::move(later));
    }
}

// Adds two letters per round to the first account while holding the letters lock. Each letter goes
// to letters, and a copy goes to newLetters.
void addLetters(ui::MainWindow& form, bool withText, int rounds = 1) {
    core::SharedState& state = form.sharedState();
    std::lock_guard lock(state.lettersMutex);
    const std::pair<std::u16string, std::u16string> letters[] = {
        {u"Анна Петровна Сидоренко", u"Отчёт за квартал и планы на следующий месяц"},
        {u"Борис", u"Встреча"}};
    state.accounts[0]->unseenCount += 2 * rounds; // the count rises, so the letters are announced
    for (int round = 0; round < rounds; ++round)
        for (const auto& [name, subject] : letters) {
            auto letter = std::make_unique<core::Letter>();
            letter->receivedAt = core::localNow();
            letter->login = state.accounts[0]->login;
            letter->domain = state.accounts[0]->domain;
            letter->senderName = name;
            letter->subject = subject;
            // The body text is repeated until it reaches kBodyLength.
            if (withText) {
                // As long as a letter's text in the alert gets.
                while (letter->bodyStart.size() < core::kBodyLength)
                    letter->bodyStart +=
                        u"Добрый день! Высылаю отчёт за квартал, прошу посмотреть. ";
                // Cuts the last repetition short, so the body is exactly kBodyLength characters
                // long.
                letter->bodyStart.resize(core::kBodyLength);
            }
            // newLetters gets a copy and letters the original, so each list owns its own object.
            state.newLetters.push_back(std::make_unique<core::Letter>(*letter));
            state.letters.push_back(std::move(letter));
        }
}

// Makes the row current and selects the whole row, clearing any earlier selection.
void selectRow(QTreeView* view, int row) {
    view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
}

// A screen: brings it up on the window and walks it.
struct Screen {
    const char* name;
    // Called with the window already running and a fresh Walk; it brings its screen up and walks
    // it, recording failures on the Walk.
    std::function<void(ui::MainWindow&, Walk&)> walk;
};

// A fired reminder and the letters: the tall window with both lists in view from now on.
void fillLists(ui::MainWindow& form) {
    // A fired reminder is added to the shared state, then five rounds of letters. collectResults
    // is run on the letters. The alert window's messages and the pending message kinds are then
    // cleared, and the window recomputes its height for the filled lists.
    auto fired = std::make_unique<core::FiredReminder>();
    fired->firedAt = core::localNow();
    fired->name = form.languageLine(62).toStdU16String() + u" - Врач";
    form.sharedState().firedReminders.push_back(std::move(fired));
    addLetters(form, false, 5); // enough for a scroll bar beside the letters
    form.checks().collectResults();
    form.alerts().alertWindow()->clearMessages();
    form.sharedState().alertMessageKinds.clear();
    form.updateWindowHeight();
}

QString rectText(QRect r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The screen the offscreen platform was given, in its own pixels; it has no panels, so all of it
// is available.
std::optional<QRect> configuredScreen() {
    // Only a platform string that starts with offscreen and carries configfile= gives a screen.
    // Anything else gives nothing.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString key = QStringLiteral("configfile=");
    const qsizetype at = platform.indexOf(key);
    if (!platform.startsWith(QStringLiteral("offscreen")) || at < 0)
        return std::nullopt;
    // The path runs from just after the key up to the next colon, so further options may follow
    // it.
    QFile file(platform.mid(at + key.size()).section(QLatin1Char(':'), 0, 0));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the first entry of the file's screens array is used. A missing field reads as 0.
    const QJsonObject screen = QJsonDocument::fromJson(file.readAll())
                                   .object()
                                   .value(QStringLiteral("screens"))
                                   .toArray()
                                   .first()
                                   .toObject();
    return QRect(screen.value(QStringLiteral("x")).toInt(),
                 screen.value(QStringLiteral("y")).toInt(),
                 screen.value(QStringLiteral("width")).toInt(),
                 screen.value(QStringLiteral("height")).toInt());
}

// Every list in view shows its last row when scrolled to it, and lies inside the window and the
// screen's available area: nothing of it is cut off below.
void checkLists(QWidget& window, Walk& walk, QRect area) {
    // Header views are item views too but are measured elsewhere. Lists that are hidden, have no
    // model or belong to another window are skipped.
    for (QAbstractItemView* list : window.findChildren<QAbstractItemView*>()) {
        if (!list->isVisible() || list->window() != &window || !list->model() ||
            qobject_cast<QHeaderView*>(list))
            continue;
        // mapTo gives the list's top-left in window coordinates, so its rectangle can be compared
        // with the window's own rect.
        const QRect inWindow(list->mapTo(&window, QPoint(0, 0)), list->size());
        if (!window.rect().contains(inWindow))
            walk.failures << QStringLiteral("%1 at %2 leaves the window (%3x%4)")
                                 .arg(list->objectName(), rectText(inWindow))
                                 .arg(window.width())
                                 .arg(window.height());
        // mapToGlobal places the list on the screen, in the same coordinates as the available
        // area.
        const QRect onScreen(list->mapToGlobal(QPoint(0, 0)), list->size());
        if (!area.contains(onScreen))
            walk.failures << QStringLiteral("%1 at %2 leaves the screen's available area %3")
                                 .arg(list->objectName(), rectText(onScreen), rectText(area));
        const int rows = list->model()->rowCount();
        if (rows == 0)
            continue;
        // After scrolling to the bottom, the last row's rectangle, in viewport coordinates, must
        // lie between 0 and the viewport's last pixel row. In a viewport 200 high, a row ending at
        // 199 passes and one ending at 200 fails.
        list->scrollToBottom();
        const QRect last = list->visualRect(list->model()->index(rows - 1, 0));
        if (last.top() < 0 || last.bottom() > list->viewport()->height() - 1)
            walk.failures << QStringLiteral("%1: its last row (%2) is not in view (%3 high)")
                                 .arg(list->objectName(), rectText(last))
                                 .arg(list->viewport()->height());
        // Scrolled back, so the walk and the picture see the list from its top.
        list->scrollToTop();
    }
}

// The window laid out as the user sees it and walked: at the size it asks for where the screen
// has room for it and its frame, as large as the room where it has not, the frame inside the
// screen's available area.
void walkWindow(ui::MainWindow& form, Walk& walk, QSize wanted) {
    settle();
    // Room is the available area less what the frame adds around the window. An area of 1280x1024
    // with a frame 10 wider and 30 taller than the window leaves 1270x994. A request of 533x812 is
    // then expected whole, and 1100x1100 would be cut to 1100x994.
    const QRect area = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    const QSize room = area.size() - (frame.size() - form.size());
    const QSize expected = wanted.boundedTo(room);
    if (form.size() != expected)
        walk.failures << QStringLiteral("the window is %1x%2, not %3x%4 (it asks for %5x%6)")
                             .arg(form.width())
                             .arg(form.height())
                             .arg(expected.width())
                             .arg(expected.height())
                             .arg(wanted.width())
                             .arg(wanted.height());
    if (!area.contains(frame))
        walk.failures << QStringLiteral(
                             "the window's frame %1 leaves the screen's available area %2")
                             .arg(rectText(frame), rectText(area));
    checkLists(form, walk, area);
    walk.check(&form);
}

void walkAlert(ui::MainWindow& form, Walk& walk) {
    ui::AlertWindow& alert = *form.alerts().alertWindow();
    // A failed ASSERT returns from this function only, so the test's loop goes on with the next
    // screen.
    ASSERT_GT(alert.messageCount(), 0) << "no letter was announced";
    ASSERT_TRUE(alert.isVisible());
    // Each message is drawn on a plain view: all of it must be inside.
    auto* view = alert.findChild<QWidget*>(QStringLiteral("AlertMessage"));
    ASSERT_NE(view, nullptr);
    // Messages are shown from the last position down to 1, so the first message is left active for
    // the walk and the picture.
    for (int position = alert.messageCount(); position >= 1; --position) {
        alert.setActiveMessage(position);
        settle();
        // A separate document gets the shown one's font, margin and HTML and is laid out at the
        // view's width. This gives the height and ideal width the message needs without touching
        // what is shown.
        QTextDocument document;
        document.setDefaultFont(alert.shownDocument().defaultFont());
        document.setDocumentMargin(alert.shownDocument().documentMargin());
        document.setHtml(alert.shownDocument().toHtml());
        document.setTextWidth(view->width());
        if (document.size().height() > view->height() || document.idealWidth() > view->width())
            walk.failures << QStringLiteral("AlertMessage \"%1\": needs %2x%3, has %4x%5")
                                 .arg(alert.shownDocument().toPlainText())
                                 .arg(document.idealWidth())
                                 .arg(document.size().height())
                                 .arg(view->width())
                                 .arg(view->height());
    }
    // In its corner, inside the available area: in our pixels and, as the toolkit converts them
    // (offset and size each rounded to the nearest), in the screen's own.
    const QRect area = alert.screen()->availableGeometry();
    if (!area.contains(alert.frameGeometry()))
        walk.failures << QStringLiteral("the alert at %1 leaves the screen's available area %2")
                             .arg(rectText(alert.frameGeometry()), rectText(area));
    // Checked only under an offscreen platform with a config file. The offset from the screen's
    // origin and the size are scaled by the device pixel ratio: with ratio 1.5, an alert at
    // 100,100 sized 300x200 on a screen at 0,0 becomes 150,150 450x300.
    if (const std::optional<QRect> device = configuredScreen()) {
        const qreal scale = alert.screen()->devicePixelRatio();
        const QPoint origin = alert.screen()->geometry().topLeft();
        const QRect shown(origin + (alert.pos() - origin) * scale, alert.size() * scale);
        if (!device->contains(shown))
            walk.failures << QStringLiteral("the alert is at %1 in the screen's pixels, past %2")
                                 .arg(rectText(shown), rectText(*device));
    }
    walk.check(&alert); // the first message, the longest, is in view for the picture
    // Cleared so the next screen starts without this alert's messages.
    alert.clearMessages();
    form.sharedState().alertMessageKinds.clear();
}

// In this order on one window: the short window first, then the lists get rows and it grows.
const Screen kScreens[] = {
    {"mail tab, an account in the editor",
     [](ui::MainWindow& f, Walk& w) {
         // Row 1 is the second account in the list.
         selectRow(control<QTreeView>(f, "accountsView"), 1);
         f.mailPage().showSelectedAccount();
         // walkWindow expects this requested size, cut to the screen's room where the room is
         // smaller.
         walkWindow(f, w, {535, 642});
     }},
    {"reminders tab",
     [](ui::MainWindow& f, Walk& w) {
         control<QTabWidget>(f, "tabs")->setCurrentIndex(1);
         walkWindow(f, w, {533, 642});
     }},
    {"mail tab with letters",
     [](ui::MainWindow& f, Walk& w) {
         // The lists are filled from this screen on, and every later screen sees them filled.
         fillLists(f);
         control<QTabWidget>(f, "tabs")->setCurrentIndex(0);
         walkWindow(f, w, {533, 812});
     }},
    {"reminders tab with messages, a weekly event in the editor",
     [](ui::MainWindow& f, Walk& w) {
         control<QTabWidget>(f, "tabs")->setCurrentIndex(1);
         // Rows 0 and 1 are the weekly and the dated event, the order fill() saved them in.
         selectRow(control<QTreeView>(f, "eventsView"), 0);
         f.remindersPage().showSelectedEvent();
         walkWindow(f, w, {533, 812});
     }},
    {"reminders tab with messages, a dated event in the editor",
     [](ui::MainWindow& f, Walk& w) {
         control<QTabWidget>(f, "tabs")->setCurrentIndex(1);
         selectRow(control<QTreeView>(f, "eventsView"), 1);
         f.remindersPage().showSelectedEvent();
         walkWindow(f, w, {533, 812});
     }},
    {"links tab",
     [](ui::MainWindow& f, Walk& w) {
         control<QTabWidget>(f, "tabs")->setCurrentIndex(2);
         walkWindow(f, w, {1100, 812});
         // The mail tab is made current again before the dialogs that follow.
         control<QTabWidget>(f, "tabs")->setCurrentIndex(0);
     }},
    {"message box",
     [](ui::MainWindow& f, Walk& w) {
         walkModal(w, [&] {
             // walkModal checks the box while showMessage is running and rejects it, which lets
             // showMessage return.
             f.showMessage(f.languageLine(43).prepend(QStringLiteral("ivan.petrov@example.org - ")),
                           true);
         });
     }},
    {"question",
     [](ui::MainWindow& f, Walk& w) {
         walkModal(w, [&] {
             f.askQuestion(f.languageLine(44) + QStringLiteral(" ivan.petrov@example.org ?"), true);
         });
     }},
    {"password dialog",
     [](ui::MainWindow& f, Walk& w) {
         walkModal(w, [&] {
             ui::passwordDialog(&f, f.passwordDialogCaption, f.passwordDialogLabel, f.texts());
         });
     }},
    {"language file dialog",
     [](ui::MainWindow& f, Walk& w) { walkModal(w, [&] { f.mailPage().chooseLanguageFile(); }); }},
    {"skin dialog",
     [](ui::MainWindow& f, Walk& w) {
         walkModal(w, [&] { ui::chooseSkin(&f, f.currentSkin(), f.texts()); });
     }},
    {"sound dialog",
     [](ui::MainWindow& f, Walk& w) {
         // Only the folder is set, and the callback that would receive a chosen sound does
         // nothing.
         ui::SoundDialogRequest request;
         request.folder = QString::fromStdU16String(f.sharedState().programFolder);
         walkModal(w, [&] { ui::openSoundDialog(&f, request, f.texts(), [](const QString&) {}); });
     }},
    {"alert without letter text",
     [](ui::MainWindow& f, Walk& w) {
         // Two letters without text are added to the first account, and collectResults is run on
         // them before the alert is walked.
         addLetters(f, false);
         f.checks().collectResults();
         walkAlert(f, w);
     }},
    {"alert with letter text",
     [](ui::MainWindow& f, Walk& w) {
         // The check box is ticked and the settings applied before the letters are added and
         // collected.
         control<QCheckBox>(f, "showLetterTextCheckBox")->setChecked(true);
         f.applySettings();
         addLetters(f, true);
         f.checks().collectResults();
         walkAlert(f, w);
     }},
};

class NotifierScreens : public ::testing::TestWithParam<Case> {};

// A desktop that asks for a larger font than the one the window is laid out for.
class LargeDesktopFont {
public:
    // saved_ is set by its initializer before this body runs, so it holds the font in force
    // beforehand. The destructor puts that font back even when an assertion ends the test early.
    LargeDesktopFont() {
        QFont large = saved_;
        large.setPointSize(11);
        QApplication::setFont(large);
    }
    ~LargeDesktopFont() { QApplication::setFont(saved_); }

private:
    QFont saved_ = QApplication::font();
};

// Each case runs every screen in kScreens on one window, in order. Failures are added without
// stopping, so one run reports every screen.
TEST_P(NotifierScreens, TextsFitAndNothingOverlaps) {
    const Case c = GetParam();
    LargeDesktopFont desktop;
    WindowFixture fixture;
    const core::LocalTime now = core::localNow();
    core::SharedState saved;
    fill(saved, c, now);
    const auto path = QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd"));
    // Stops the test if the state file was not saved, since the window reads its options from it.
    ASSERT_EQ(core::saveStateFile(saved, path.toStdString(), fixture.protection()).status,
              core::SaveResult::Status::Saved);
    // Sound playback and beeps are replaced with functions that do nothing, and the check and
    // reminder timers are stopped, so no timer fires while the screens are walked.
    auto form = fixture.start([](ui::StartupEnvironment& environment) {
        environment.soundOutput.playFile = [](const std::filesystem::path&) { return true; };
        environment.soundOutput.beep = [](platform::BeepKind) {};
    });
    form->playSound = [](const core::SoundChoice&) {};
    control<QTimer>(form->checks(), "checkTimer")->stop();
    control<QTimer>(form->reminderTicker(), "reminderTimer")->stop();
    ASSERT_EQ(form->currentSkin(), c.skin);
    // One Walk per screen keeps each screen's failures apart. The picture name turns each run of
    // non-word characters into one underscore, e.g. "links tab" in the first language with skin 0
    // gives rus_skin0_links_tab.
    for (const Screen& screen : kScreens) {
        Walk walk;
        walk.picture =
            QStringLiteral("%1_skin%2_%3")
                .arg(QLatin1String(kLanguages[c.language]))
                .arg(c.skin)
                .arg(QString::fromLatin1(screen.name)
                         .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("_")));
        screen.walk(*form, walk);
        // Each failure is reported, and the loop goes on with the next screen.
        for (const QString& failure : walk.failures)
            ADD_FAILURE() << screen.name << ", " << kLanguages[c.language] << ", skin " << c.skin
                          << ": " << failure.toStdString();
    }
}

// cases() is called once, when the suite is registered, and gives one instance per language and
// skin pair.
INSTANTIATE_TEST_SUITE_P(EachLanguageAndSkinFamily, NotifierScreens, ::testing::ValuesIn(cases()),
                         caseName);

// ---- The installer and the uninstaller ----

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    // Copies each character of the text as one byte.
    return {text.begin(), text.end()};
}

TEST(InstallerScreens, TextsFitAndNothingOverlaps) {
    namespace fs = std::filesystem;
    LargeDesktopFont desktop;
    TempHome home;
    platform::InstallRecords records;
    // A 700-byte image filled with one constant byte, with the blank block inserted at offset 64.
    // The payload table is read back from that same offset below.
    std::vector<std::uint8_t> image(700, 0x90);
    const auto blank = setup::blankBlock();
    image.insert(image.begin() + 64, blank.begin(), blank.end());
    const std::vector<setup::PackFile> files = {
        {"/Quorva Mail", bytesOf(std::string(4096, 'N')), 128, setup::kEntryExecutable},
        {"/Uninstall_Quorva Mail", bytesOf(std::string(1024, 'U')), 128, setup::kEntryExecutable},
    };
    const auto packed = setup::packInstaller(image, files);
    const fs::path installer = home.path() / "Setup";
    // The packed installer is written to disk so the wizard can be given its path.
    std::ofstream(installer, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()),
               static_cast<std::streamsize>(packed.size()));
    fs::create_directories(home.path() / "apps");

    // Opening pages, starting the program and ending the application are replaced with functions
    // that do nothing, so every step stays inside the wizard.
    ui::SetupEnvironment environment;
    environment.installerPath = QString::fromStdString(installer.string());
    environment.table = setup::readPayloadTable(std::span(packed).subspan(64)).table;
    environment.records = &records;
    environment.webHost = QStringLiteral("maker.example");
    environment.homeFolder = QString::fromStdString(home.path().string());
    environment.openPage = [](const QUrl&) {};
    environment.startProgram = [](const QString&, const QString&) {};
    environment.endApplication = [] {};
    ui::SetupWizard form(std::move(environment));
    form.show();
    {
        Walk walk;
        walk.picture = QStringLiteral("setup_cancel_question");
        walkModal(walk, [&] { form.onCancelClicked(); }); // the question, answered No
        for (const QString& failure : walk.failures)
            ADD_FAILURE() << "cancel question: " << failure.toStdString();
    }

    // Pages 0 to 5 are walked in turn. Each page must be current before it is checked, so a page
    // that does not advance stops the test.
    for (int page = 0; page < 6; ++page) {
        ASSERT_EQ(form.pages->currentIndex(), page);
        Walk walk;
        walk.picture = QStringLiteral("setup_page%1").arg(page);
        settle();
        walk.check(&form);
        for (const QString& failure : walk.failures)
            ADD_FAILURE() << "setup page " << page << ": " << failure.toStdString();
        // The licence box is ticked on page 1, and a folder under the temporary home is chosen on
        // page 2, before Next is clicked. Next is not clicked on the last page.
        if (page == 1)
            form.acceptLicenseCheckBox->click();
        if (page == 2)
            form.openFolder(QString::fromStdString((home.path() / "apps").string()));
        if (page < 5)
            form.nextButton->click();
    }

    Walk walk;
    walk.picture = QStringLiteral("uninstall_question");
    // The uninstaller's question is walked the same way and closed by rejecting it.
    walkModal(walk, [] { ui::askUninstall(); });
    for (const QString& failure : walk.failures)
        ADD_FAILURE() << "uninstall question: " << failure.toStdString();
}

} // namespace
} // namespace qm::test
