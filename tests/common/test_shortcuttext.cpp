/*
 * Checks the conversions between one-byte virtual-key codes, ShortCut values with Shift, Ctrl and
 * Alt flags added, the texts shown for them, and Qt key combinations and sequences. Every listed
 * key goes through each direction and back. Modifiers are read in any order but written as Shift,
 * Ctrl, Alt, and unknown input converts to 0 or to an empty result. Keypad digits share the main
 * row's names, so their text reads back as the main-row code.
 */
#include "shortcuttext.h"

#include <gtest/gtest.h>

// Virtual-key codes as earlier installations stored them, with the names the text must carry.
TEST(ShortcutText, EveryListedKeyHasItsNameAndCode)
{
    // One key as code, displayed name and Qt key; each must convert to the other two.
    struct Case
    {
        quint8 vk;
        QString name;
        Qt::Key key;
    };
    // Named keys whose codes are not contiguous; the digits, letters and function keys are
    // appended below as ranges.
    std::vector<Case> cases = {
        {0x08, "BkSp", Qt::Key_Backspace}, {0x09, "Tab", Qt::Key_Tab},
        {0x0D, "Enter", Qt::Key_Return},   {0x1B, "Esc", Qt::Key_Escape},
        {0x20, "Space", Qt::Key_Space},    {0x21, "PgUp", Qt::Key_PageUp},
        {0x22, "PgDn", Qt::Key_PageDown},  {0x23, "End", Qt::Key_End},
        {0x24, "Home", Qt::Key_Home},      {0x25, "Left", Qt::Key_Left},
        {0x26, "Up", Qt::Key_Up},          {0x27, "Right", Qt::Key_Right},
        {0x28, "Down", Qt::Key_Down},      {0x2D, "Ins", Qt::Key_Insert},
        {0x2E, "Del", Qt::Key_Delete},
    };
    // Codes 0x30 to 0x39 are the digits, 0x41 to 0x5A the letters A to Z, and 0x70 to 0x87 the
    // keys F1 to F24.
    for (int i = 0; i < 10; ++i)
        cases.push_back({quint8(0x30 + i), QString::number(i), Qt::Key(Qt::Key_0 + i)});
    for (int i = 0; i < 26; ++i)
        cases.push_back({quint8(0x41 + i), QString(QChar('A' + i)), Qt::Key(Qt::Key_A + i)});
    for (int i = 0; i < 24; ++i)
        cases.push_back(
            {quint8(0x70 + i), QStringLiteral("F%1").arg(i + 1), Qt::Key(Qt::Key_F1 + i)});

    // Each case checks six paths: code to text and back, Qt key to code and back, and a Ctrl and
    // an Alt combination through text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ShortCutToText(c.vk), c.name);
        EXPECT_EQ(TextToShortCut(c.name), c.vk);
        EXPECT_EQ(QtKeyToVirtualKey(c.key), c.vk);
        EXPECT_EQ(VirtualKeyToQtKey(c.vk), c.key);
        EXPECT_EQ(KeyCombinationToText(QKeyCombination(Qt::ControlModifier, c.key)),
                  QStringLiteral("Ctrl+") + c.name);
        EXPECT_EQ(TextToKeySequence(QStringLiteral("Alt+") + c.name),
                  QKeySequence(QKeyCombination(Qt::AltModifier, c.key)));
    }

    // Keypad digits carry the main row's names and read back as the main-row key.
    for (int i = 0; i < 10; ++i) {
        const QKeyCombination keypadDigit(Qt::KeypadModifier, Qt::Key(Qt::Key_0 + i));
        // The keypad flag keeps its own code, 0x60 + i, but the text is the bare digit, so reading
        // it back gives the main-row 0x30 + i. Keypad 5 is 0x65, shown as "5" and read back as
        // 0x35.
        EXPECT_EQ(KeyCombinationToShortCut(keypadDigit), 0x60 + i);
        EXPECT_EQ(ShortCutToText(quint8(0x60 + i)), QString::number(i));
        EXPECT_EQ(TextToShortCut(QString::number(i)), 0x30 + i);
    }
}

TEST(ShortcutText, ModifiersComeInTheOrderShiftCtrlAlt)
{
    // 0x73 is F4, three after F1 at 0x70.
    const quint8 F4 = 0x73;
    const struct
    {
        Qt::KeyboardModifiers modifiers;
        ShortCut value;
        QString text;
    } cases[] = {
        {Qt::NoModifier, F4, "F4"},
        {Qt::ShiftModifier, F4 | scShift, "Shift+F4"},
        {Qt::ControlModifier, F4 | scCtrl, "Ctrl+F4"},
        {Qt::AltModifier, F4 | scAlt, "Alt+F4"},
        {Qt::ControlModifier | Qt::ShiftModifier, F4 | scShift | scCtrl, "Shift+Ctrl+F4"},
        {Qt::AltModifier | Qt::ShiftModifier, F4 | scShift | scAlt, "Shift+Alt+F4"},
        {Qt::AltModifier | Qt::ControlModifier, F4 | scCtrl | scAlt, "Ctrl+Alt+F4"},
        {Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier, F4 | scShift | scCtrl | scAlt,
         "Shift+Ctrl+Alt+F4"},
    };
    // All eight combinations of the three modifiers, each built, written, read, and mapped to and
    // from Qt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MakeShortCut(F4, c.modifiers), c.value);
        EXPECT_EQ(ShortCutToText(c.value), c.text);
        EXPECT_EQ(TextToShortCut(c.text), c.value);
        EXPECT_EQ(KeyCombinationToText(QKeyCombination(c.modifiers, Qt::Key_F4)), c.text);
        EXPECT_EQ(TextToKeyCombination(c.text), QKeyCombination(c.modifiers, Qt::Key_F4));
    }
    // Read in any order and letter case, written back in the fixed order.
    EXPECT_EQ(ShortCutToText(TextToShortCut(QStringLiteral("Ctrl+Shift+F4"))),
              QStringLiteral("Shift+Ctrl+F4"));
    // Lower-case "c" reads as the letter C, and Alt before Ctrl is put back in order.
    EXPECT_EQ(ShortCutToText(TextToShortCut(QStringLiteral("alt+ctrl+c"))),
              QStringLiteral("Ctrl+Alt+C"));
}

TEST(ShortcutText, UnknownTextAndUnnamedKeysMeanNoShortcut)
{
    // Empty text, unknown names, a modifier with no key, blanks at either end, function numbers
    // outside 1 to 24, separators other than '+', and Meta are all rejected.
    for (const char* text : {"", "Foo", "Ctrl+", "Shift+Ctrl+", "Ctrl+Foo", " F5", "F5 ", "F0",
                             "F25", "Ctrl-F5", "CtrlF5", "Meta+K", "+"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TextToShortCut(QString::fromUtf8(text)), 0);
        EXPECT_TRUE(TextToKeySequence(QString::fromUtf8(text)).isEmpty());
    }
    EXPECT_EQ(ShortCutToText(0), QString());
    // Modifier flags alone, or a code with no name, write as empty text.
    EXPECT_EQ(ShortCutToText(scCtrl), QString()) << "modifiers without a key";
    EXPECT_EQ(ShortCutToText(0x07 | scCtrl), QString()) << "a code without a name";
    EXPECT_EQ(MakeShortCut(0, Qt::ControlModifier), 0);
    // Modifier keys pressed alone, Meta, an unknown key and a letter outside the named set give no
    // text.
    for (const QKeyCombination combination :
         {QKeyCombination(Qt::Key_Shift), QKeyCombination(Qt::ControlModifier, Qt::Key_Control),
          QKeyCombination(Qt::MetaModifier, Qt::Key_K), QKeyCombination(Qt::Key_unknown),
          QKeyCombination(Qt::Key_Eacute)})
        EXPECT_EQ(KeyCombinationToText(combination), QString()) << combination.toCombined();
}

TEST(ShortcutText, QtKeysThatStandForAnotherKey)
{
    const struct
    {
        QKeyCombination combination;
        QString text;
    } cases[] = {
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab), "Shift+Tab"},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter), "Enter"},
        {QKeyCombination(Qt::Key_Enter), "Enter"},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_Exclam), "Shift+1"},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_Asterisk), "Shift+8"},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Asterisk), "Num *"},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus), "Num -"},
        {QKeyCombination(Qt::Key_Minus), "-"},
        {QKeyCombination(Qt::KeypadModifier | Qt::ControlModifier, Qt::Key_Comma), "Ctrl+Num ."},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Home), "Home"},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Delete), "Del"},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_Plus), "Shift+="},
    };
    // Shift+Backtab writes as Shift+Tab. Shifted symbols take the name of the unshifted key that
    // carries them, such as Shift+1 for '!'. Keypad operators gain a "Num " prefix, while keypad
    // Enter and navigation keys drop the keypad flag.
    for (const auto& c : cases)
        EXPECT_EQ(KeyCombinationToText(c.combination), c.text) << c.text.toStdString();

    // A keypad operator reads back with the keypad flag, so the action matches that key only.
    EXPECT_EQ(TextToKeySequence(QStringLiteral("Num *")),
              QKeySequence(QKeyCombination(Qt::KeypadModifier, Qt::Key_Asterisk)));
}

TEST(ShortcutText, EveryNamedCodeRoundTripsAndFitsTheColumn)
{
    int named = 0;
    // Tries every non-zero code; codes without a name are skipped and not counted.
    for (int vk = 1; vk < 256; ++vk) {
        const QString name = ShortCutToText(quint8(vk));
        if (name.isEmpty())
            continue;
        ++named;
        SCOPED_TRACE(name.toStdString());
        // All three modifiers give the longest text a code can have, and it must fit in 25
        // characters.
        const ShortCut all = ShortCut(vk) | scShift | scCtrl | scAlt;
        const QString text = ShortCutToText(all);
        EXPECT_LE(text.size(), 25);
        const bool keypadDigit = vk >= 0x60 && vk <= 0x69;
        // Only keypad digits fail to come back unchanged: their text reads as the main-row code,
        // 0x30 lower in the low byte, with the modifier flags kept.
        EXPECT_EQ(TextToShortCut(text), keypadDigit ? all - 0x30 : all);
        // Through a Qt key combination, even keypad digits come back exactly, because the keypad
        // flag travels with the key.
        EXPECT_EQ(KeyCombinationToShortCut(ShortCutToKeyCombination(all)), all);
        EXPECT_EQ(TextToShortCut(KeyCombinationToText(TextToKeyCombination(text))),
                  TextToShortCut(text));
    }
    // At least the 15 named keys, 10 digits, 26 letters, 10 keypad digits and 24 function keys
    // must have names.
    EXPECT_GE(named, 15 + 10 + 26 + 10 + 24);
}
