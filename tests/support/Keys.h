// Typing in tests, Cyrillic included (QTest::keyClicks takes ASCII only):
// one key press and release per character, carrying the character's text.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

inline void TypeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Types into a cell's editor and closes it with Enter, as an operator does
// (a drop-down editor takes the text as typed).
inline void TypeIntoCell(QAbstractItemView& view, int row, int column, const QString& text) {
    QModelIndex index = view.model()->index(row, column);
    view.setCurrentIndex(index);
    view.edit(index);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->selectAll();
        TypeText(line, text);
        QTest::keyClick(line, Qt::Key_Return);
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->setEditText(text);
        QTest::keyClick(combo, Qt::Key_Return);
    } else {
        FAIL() << "no cell editor";
    }
    // The delegate commits and closes its editor through a queued call.
    QApplication::processEvents();
}
