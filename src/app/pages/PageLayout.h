// Small helpers the pages build their controls with: named tool bars, buttons and labels of a
// given size and font, and the coral colour of the program's titles.
#pragma once

#include "app/Navigator.h"

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTableView>
#include <QVBoxLayout>

namespace pelagor::ui {

inline const QColor kCoral(255, 127, 80);

inline QString name(const char* text) {
    return QString::fromLatin1(text);
}
inline QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

inline void setFontPixels(QWidget* w, int pixels, bool bold = false) {
    QFont f = w->font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    w->setFont(f);
}

// A horizontal bar of fixed height, named, with the given inner spacing.
inline QFrame* toolBar(QWidget* parent, const char* objectName, int height, int left = 0,
                       int right = 0) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(name(objectName));
    bar->setFixedHeight(height);
    bar->setFrameShape(QFrame::NoFrame);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(left, 0, right, 0);
    layout->setSpacing(0);
    return bar;
}

inline QHBoxLayout* rowOf(QWidget* bar) {
    return static_cast<QHBoxLayout*>(bar->layout());
}

inline QPushButton* button(QWidget* parent, const char* objectName, const char* caption, int width,
                           int height, int fontPixels = 0) {
    auto* b = new QPushButton(text(caption), parent);
    b->setObjectName(name(objectName));
    if (width > 0) b->setFixedWidth(width);
    if (height > 0) b->setFixedHeight(height);
    if (fontPixels > 0) setFontPixels(b, fontPixels);
    return b;
}

// A push button whose caption wraps onto a second line when it does not fit its width; its
// text() stays the caption as given.
class WrapButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        painter.drawText(rect().adjusted(6, 2, -6, -2),
                         Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, text());
    }
};

inline QPushButton* wrapButton(QWidget* parent, const char* objectName, const char* caption,
                               int width, int height, int fontPixels = 0) {
    auto* b = new WrapButton(text(caption), parent);
    b->setObjectName(name(objectName));
    b->setFixedSize(width, height);
    if (fontPixels > 0) setFontPixels(b, fontPixels);
    return b;
}

inline QLabel* label(QWidget* parent, const char* objectName, const char* caption,
                     int fontPixels = 0, bool bold = false) {
    auto* l = new QLabel(text(caption), parent);
    l->setObjectName(name(objectName));
    if (fontPixels > 0) setFontPixels(l, fontPixels, bold);
    return l;
}

// Adds a widget to a row with margins left and right (and top and bottom, for labels).
inline void addWithMargins(QHBoxLayout* row, QWidget* w, int left, int right) {
    row->addSpacing(left);
    row->addWidget(w);
    row->addSpacing(right);
}

// A page laid out top to bottom, with the page control's inner spacing of 5 on every side.
inline QVBoxLayout* pageColumn(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);
    return layout;
}

// A navigator bar of the given buttons and height, added to a page.
inline Navigator* addNavigator(QWidget* page, QVBoxLayout* layout, const char* objectName,
                               int buttons, int height) {
    auto* nav = new Navigator(buttons, page);
    nav->setObjectName(name(objectName));
    nav->setFixedHeight(height);
    layout->addWidget(nav);
    return nav;
}

// The bar above a page's list: "Modalidad", the discipline selector and the discipline's name.
struct DisciplineBarLayout {
    bool captionBold = false;
    int captionWidth = 0; // 0 sizes the caption to its text
    bool captionRight = false;
    int captionLeft = 10;   // spacing left of the caption
    int selectorLeft = 0;   // spacing between caption and selector
    int selectorHeight = 0; // 0 keeps the selector's own height
    int nameWidth = 306;
    int nameHeight = 0;
};
struct DisciplineBar {
    QFrame* bar;
    QLabel* caption;
    QComboBox* selector;
    QLabel* name;
};
inline DisciplineBar disciplineBar(QWidget* page, QVBoxLayout* layout, const char* barName,
                                   const char* captionName, const char* selectorName,
                                   const char* nameName, const DisciplineBarLayout& l) {
    DisciplineBar b{};
    b.bar = toolBar(page, barName, 40);
    b.caption = label(b.bar, captionName, "Modalidad", 13, l.captionBold);
    if (l.captionWidth > 0) b.caption->setFixedWidth(l.captionWidth);
    if (l.captionRight) b.caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    b.selector = new QComboBox(b.bar);
    b.selector->setObjectName(name(selectorName));
    b.selector->setFixedWidth(105);
    if (l.selectorHeight > 0) b.selector->setFixedHeight(l.selectorHeight);
    b.name = label(b.bar, nameName, "", 13, true);
    b.name->setFixedWidth(l.nameWidth);
    if (l.nameHeight > 0) b.name->setFixedHeight(l.nameHeight);
    auto* row = rowOf(b.bar);
    addWithMargins(row, b.caption, l.captionLeft, 0);
    addWithMargins(row, b.selector, l.selectorLeft, 0);
    addWithMargins(row, b.name, 10, 10);
    row->addStretch(1);
    layout->addWidget(b.bar);
    layout->addSpacing(5);
    return b;
}

// A grid that fills the rest of a page.
inline QTableView* addGrid(QWidget* page, QVBoxLayout* layout, const char* objectName) {
    auto* grid = new QTableView(page);
    grid->setObjectName(name(objectName));
    layout->addWidget(grid, 1);
    return grid;
}

} // namespace pelagor::ui
