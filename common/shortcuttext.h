#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QString>

// The stored text form of a button's keyboard shortcut (BT_ATALHO) and its conversions.
//
// A shortcut is a key code in the Windows virtual-key numbering, as stored by earlier
// installations, plus any of Shift, Ctrl and Alt. Its text is the modifier prefixes in the fixed
// order "Shift+", "Ctrl+", "Alt+" followed by the key's name, for example "Ctrl+F5" or
// "Shift+Ctrl+F4". Key names: "BkSp", "Tab", "Enter", "Esc", "Space", "PgUp", "PgDn", "End",
// "Home", "Left", "Up", "Right", "Down", "Ins", "Del", "0".."9" (main row and keypad alike),
// "A".."Z", "F1".."F24"; the few other keys we name (punctuation of a US keyboard, keypad
// operators, lock and media keys) have short names that keep every text within the 25 characters
// of the column. A key without a name, or no key, gives an empty text.
//
// Qt keys and virtual-key codes meet through one table. Several Qt keys can stand for one
// virtual key (Return and keypad Enter, Tab and Backtab, the shifted symbols of a US keyboard such
// as "!" for 1); the virtual key then reads back as its main Qt key.

// A shortcut value: the virtual-key code in the low byte plus the modifier bits below; 0 is no
// shortcut.
using ShortCut = quint16;
constexpr ShortCut scShift = 0x2000;
constexpr ShortCut scCtrl = 0x4000;
constexpr ShortCut scAlt = 0x8000;

// A shortcut from a virtual-key code and the modifiers Shift, Ctrl and Alt (others are ignored).
// A code of 0 gives no shortcut.
ShortCut MakeShortCut(quint8 virtualKey, Qt::KeyboardModifiers modifiers);
inline quint8 ShortCutKey(ShortCut shortCut)
{
    return quint8(shortCut & 0xFF);
}

// Shortcut value <-> text. A text that names no key reads as 0; the prefixes are read in any
// order and letter case.
QString ShortCutToText(ShortCut shortCut);
ShortCut TextToShortCut(const QString& text);

// Qt key <-> virtual-key code. The keypad flag picks the keypad's own codes for digits and
// operators. Unknown keys and modifier keys give 0 / Qt::Key(0).
quint8 QtKeyToVirtualKey(Qt::Key key, bool keypad = false);
Qt::Key VirtualKeyToQtKey(quint8 virtualKey, bool* keypad = nullptr);

// A Qt key combination as captured from a key press <-> shortcut value. A combination that holds
// the Meta (Windows) key cannot be stored and gives no shortcut.
ShortCut KeyCombinationToShortCut(QKeyCombination combination);
QKeyCombination ShortCutToKeyCombination(ShortCut shortCut);

// Qt key combination <-> text, and text -> the key sequence of an action (empty for no shortcut).
QString KeyCombinationToText(QKeyCombination combination);
QKeyCombination TextToKeyCombination(const QString& text);
QKeySequence TextToKeySequence(const QString& text);
