/*
 * Converts between a stored shortcut value (a virtual-key byte plus Shift, Ctrl and Alt bits), its
 * text, and Qt key combinations. A single table, built on first use, maps each virtual key to a Qt
 * key, a keypad flag and a name. Named entries come before unnamed aliases, and every lookup takes
 * the first match, so the named form wins. Text parsing strips the modifier prefixes and then
 * matches a name. Qt-to-code lookup tries keypad entries first when the keypad flag is set, and
 * code-to-Qt lookup reads named entries only. The combined functions chain these steps, so an
 * unknown key at any step gives 0 or an empty result.
 */
#include "shortcuttext.h"

#include <QList>

#include <vector>

namespace {

// One table row: a virtual-key code, its Qt key, whether it is a keypad key, and its display name.
struct KeyEntry
{
    quint8 virtualKey;
    Qt::Key key;
    // Separates entries that share a Qt key, such as keypad 5 and main-row 5, which both carry
    // Qt::Key_5; QtKeyToVirtualKey picks between them by this flag.
    bool keypad;
    QString name; // empty: the Qt key only reads as this virtual key (Qt -> code direction)
};

// Virtual-key codes the table refers to by name.
enum : quint8
{
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SELECT = 0x29,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    VK_0 = 0x30,
    VK_A = 0x41,
    VK_APPS = 0x5D,
    VK_SLEEP = 0x5F,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_VOLUME_MUTE = 0xAD,
    VK_VOLUME_DOWN = 0xAE,
    VK_VOLUME_UP = 0xAF,
    VK_MEDIA_NEXT_TRACK = 0xB0,
    VK_MEDIA_PREV_TRACK = 0xB1,
    VK_MEDIA_STOP = 0xB2,
    VK_MEDIA_PLAY_PAUSE = 0xB3,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
};

// Entry order matters, because namedEntry, TextToShortCut and QtKeyToVirtualKey each return the
// first match. `named` adds an entry with a name; `alias` adds one with an empty name, which only
// the Qt-to-code direction reads.
std::vector<KeyEntry> buildTable()
{
    std::vector<KeyEntry> t;
    auto named = [&t](quint8 vk, Qt::Key key, const char* name, bool keypad = false) {
        t.push_back({vk, key, keypad, QString::fromUtf8(name)});
    };
    auto alias = [&t](quint8 vk, Qt::Key key, bool keypad = false) {
        t.push_back({vk, key, keypad, QString()});
    };

    // The names every installation uses.
    named(VK_BACK, Qt::Key_Backspace, "BkSp");
    named(VK_TAB, Qt::Key_Tab, "Tab");
    named(VK_RETURN, Qt::Key_Return, "Enter");
    named(VK_ESCAPE, Qt::Key_Escape, "Esc");
    named(VK_SPACE, Qt::Key_Space, "Space");
    named(VK_PRIOR, Qt::Key_PageUp, "PgUp");
    named(VK_NEXT, Qt::Key_PageDown, "PgDn");
    named(VK_END, Qt::Key_End, "End");
    named(VK_HOME, Qt::Key_Home, "Home");
    named(VK_LEFT, Qt::Key_Left, "Left");
    named(VK_UP, Qt::Key_Up, "Up");
    named(VK_RIGHT, Qt::Key_Right, "Right");
    named(VK_DOWN, Qt::Key_Down, "Down");
    named(VK_INSERT, Qt::Key_Insert, "Ins");
    named(VK_DELETE, Qt::Key_Delete, "Del");
    // Digits and letters rely on consecutive codes on both sides: i = 3 gives VK_0 + 3, Qt::Key_3
    // and the name "3".
    for (int i = 0; i < 10; ++i)
        named(quint8(VK_0 + i), Qt::Key(Qt::Key_0 + i), QByteArray::number(i).constData());
    for (int i = 0; i < 26; ++i)
        named(quint8(VK_A + i), Qt::Key(Qt::Key_A + i), QByteArray(1, char('A' + i)).constData());
    // Keypad digits share the main row's names, so their text reads back as the main-row key.
    for (int i = 0; i < 10; ++i)
        named(quint8(VK_NUMPAD0 + i), Qt::Key(Qt::Key_0 + i), QByteArray::number(i).constData(),
              true);
    // F keys: i = 11 gives code VK_F1 + 11, Qt::Key_F12 and the name "F12"; the longest name
    // produced is "F24".
    for (int i = 0; i < 24; ++i)
        named(quint8(VK_F1 + i), Qt::Key(Qt::Key_F1 + i),
              ("F" + QByteArray::number(i + 1)).constData());

    // Other keys. The names stay within 10 characters so that "Shift+Ctrl+Alt+" and any name
    // fit the 25 characters of the stored column.
    named(VK_CLEAR, Qt::Key_Clear, "Clear");
    named(VK_PAUSE, Qt::Key_Pause, "Pause");
    named(VK_CAPITAL, Qt::Key_CapsLock, "CapsLock");
    named(VK_SELECT, Qt::Key_Select, "Select");
    named(VK_SNAPSHOT, Qt::Key_Print, "Print");
    named(VK_HELP, Qt::Key_Help, "Help");
    named(VK_APPS, Qt::Key_Menu, "Menu");
    named(VK_SLEEP, Qt::Key_Sleep, "Sleep");
    // Keypad operators share Qt keys with main-row keys: Key_Minus and Key_Period appear again
    // below, and Key_Asterisk and Key_Plus appear as shifted aliases. The keypad flag set here is
    // what sends a keypad press to these codes.
    named(VK_MULTIPLY, Qt::Key_Asterisk, "Num *", true);
    named(VK_ADD, Qt::Key_Plus, "Num +", true);
    named(VK_SUBTRACT, Qt::Key_Minus, "Num -", true);
    named(VK_DECIMAL, Qt::Key_Period, "Num .", true);
    named(VK_DIVIDE, Qt::Key_Slash, "Num /", true);
    named(VK_NUMLOCK, Qt::Key_NumLock, "NumLock");
    named(VK_SCROLL, Qt::Key_ScrollLock, "ScrollLock");
    named(VK_VOLUME_MUTE, Qt::Key_VolumeMute, "VolumeMute");
    named(VK_VOLUME_DOWN, Qt::Key_VolumeDown, "VolumeDown");
    named(VK_VOLUME_UP, Qt::Key_VolumeUp, "VolumeUp");
    named(VK_MEDIA_NEXT_TRACK, Qt::Key_MediaNext, "MediaNext");
    named(VK_MEDIA_PREV_TRACK, Qt::Key_MediaPrevious, "MediaPrev");
    named(VK_MEDIA_STOP, Qt::Key_MediaStop, "MediaStop");
    named(VK_MEDIA_PLAY_PAUSE, Qt::Key_MediaTogglePlayPause, "MediaPlay");
    // Punctuation keys, named by what they type on a US keyboard.
    named(VK_OEM_1, Qt::Key_Semicolon, ";");
    named(VK_OEM_PLUS, Qt::Key_Equal, "=");
    named(VK_OEM_COMMA, Qt::Key_Comma, ",");
    // Without the keypad flag, a minus press finds this entry first, because the keypad "Num -"
    // entry is skipped by the non-keypad pass.
    named(VK_OEM_MINUS, Qt::Key_Minus, "-");
    named(VK_OEM_PERIOD, Qt::Key_Period, ".");
    named(VK_OEM_2, Qt::Key_Slash, "/");
    named(VK_OEM_3, Qt::Key_QuoteLeft, "`");
    named(VK_OEM_4, Qt::Key_BracketLeft, "[");
    named(VK_OEM_5, Qt::Key_Backslash, "\\");
    named(VK_OEM_6, Qt::Key_BracketRight, "]");
    named(VK_OEM_7, Qt::Key_Apostrophe, "'");

    // Qt keys that are another face of a key above. Qt reports Shift+Tab as Backtab, the keypad's
    // Enter as Enter, and a shifted key by the symbol it types; the stored form keeps the key
    // itself, as a key-capture field on Windows does.
    alias(VK_TAB, Qt::Key_Backtab);
    alias(VK_RETURN, Qt::Key_Enter);
    // The keypad's Enter arrives with the keypad flag, so it needs its own keypad entry; the
    // keypad pass looks only at keypad entries.
    alias(VK_RETURN, Qt::Key_Enter, true);
    alias(VK_DECIMAL, Qt::Key_Comma, true); // keypad separator of a comma locale
    alias(VK_MEDIA_PLAY_PAUSE, Qt::Key_MediaPlay);
    alias(VK_MEDIA_PLAY_PAUSE, Qt::Key_MediaPause);
    // Indexed by digit: index 1 holds Key_Exclam, so Shift+1 (reported as "!") stores as VK_0 + 1
    // with the Shift bit taken from the modifiers.
    const Qt::Key shiftedDigits[10] = {Qt::Key_ParenRight,  Qt::Key_Exclam,    Qt::Key_At,
                                       Qt::Key_NumberSign,  Qt::Key_Dollar,    Qt::Key_Percent,
                                       Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,
                                       Qt::Key_ParenLeft};
    for (int i = 0; i < 10; ++i)
        alias(quint8(VK_0 + i), shiftedDigits[i]);
    alias(VK_OEM_1, Qt::Key_Colon);
    alias(VK_OEM_PLUS, Qt::Key_Plus);
    alias(VK_OEM_COMMA, Qt::Key_Less);
    alias(VK_OEM_MINUS, Qt::Key_Underscore);
    alias(VK_OEM_PERIOD, Qt::Key_Greater);
    alias(VK_OEM_2, Qt::Key_Question);
    alias(VK_OEM_3, Qt::Key_AsciiTilde);
    alias(VK_OEM_4, Qt::Key_BraceLeft);
    alias(VK_OEM_5, Qt::Key_Bar);
    alias(VK_OEM_6, Qt::Key_BraceRight);
    alias(VK_OEM_7, Qt::Key_QuoteDbl);
    return t;
}

// A function-local static, built once on the first call (C++ makes that initialisation
// thread-safe); every lookup then scans it linearly.
const std::vector<KeyEntry>& table()
{
    static const std::vector<KeyEntry> t = buildTable();
    return t;
}

// Skips aliases and returns the first entry with a name for this code. Keypad digits have their
// own codes, so they find their keypad entries. A code with no name, 0 included, gives null.
const KeyEntry* namedEntry(quint8 virtualKey)
{
    for (const KeyEntry& e : table())
        if (e.virtualKey == virtualKey && !e.name.isEmpty())
            return &e;
    return nullptr;
}

// ShortCutToText writes the prefixes in this order; TextToShortCut compares against them without
// regard to case.
const QString kShift = QStringLiteral("Shift+");
const QString kCtrl = QStringLiteral("Ctrl+");
const QString kAlt = QStringLiteral("Alt+");

} // namespace

// ORs the modifier bits into the code: VK_A (0x41) with Ctrl gives 0x4041. Meta, keypad and any
// other modifiers are dropped.
ShortCut MakeShortCut(quint8 virtualKey, Qt::KeyboardModifiers modifiers)
{
    // A zero code gives 0 even when modifiers are set, so no value holds modifiers alone.
    if (virtualKey == 0)
        return 0;
    ShortCut result = virtualKey;
    if (modifiers & Qt::ShiftModifier)
        result |= scShift;
    if (modifiers & Qt::ControlModifier)
        result |= scCtrl;
    if (modifiers & Qt::AltModifier)
        result |= scAlt;
    return result;
}

QString ShortCutToText(ShortCut shortCut)
{
    // A code without a name gives an empty text, even when modifier bits are set.
    const KeyEntry* entry = namedEntry(ShortCutKey(shortCut));
    if (!entry)
        return QString();
    QString text;
    if (shortCut & scShift)
        text += kShift;
    if (shortCut & scCtrl)
        text += kCtrl;
    if (shortCut & scAlt)
        text += kAlt;
    return text + entry->name;
}

ShortCut TextToShortCut(const QString& text)
{
    ShortCut modifiers = 0;
    QStringView rest(text);
    // Passes repeat until one strips nothing, so prefixes parse in any order. For "alt+shift+F5",
    // pass 1 strips "alt+", pass 2 strips "shift+", pass 3 strips nothing, and "F5" gives VK_F1 +
    // 4 | scShift | scAlt. A repeated prefix only sets its bit again.
    for (bool more = true; more;) {
        more = false;
        for (const auto& [prefix, bit] :
             {std::pair{&kShift, scShift}, std::pair{&kCtrl, scCtrl}, std::pair{&kAlt, scAlt}}) {
            if (rest.startsWith(*prefix, Qt::CaseInsensitive)) {
                rest = rest.mid(prefix->size());
                modifiers |= bit;
                more = true;
            }
        }
    }
    // A text of only prefixes, such as "Ctrl+", leaves nothing to match and gives 0, dropping the
    // modifiers.
    if (rest.isEmpty())
        return 0;
    // The first code with this name wins, so keypad digits read back as main-row digits.
    for (const KeyEntry& e : table())
        if (!e.name.isEmpty() && rest.compare(e.name, Qt::CaseInsensitive) == 0)
            return ShortCut(e.virtualKey | modifiers);
    return 0;
}

// Two passes: keypad entries first when the flag is set, then non-keypad entries.
quint8 QtKeyToVirtualKey(Qt::Key key, bool keypad)
{
    // A keypad key without a code of its own (Home, arrows, Del with Num Lock off) is the
    // ordinary key.
    if (keypad)
        for (const KeyEntry& e : table())
            if (e.keypad && e.key == key)
                return e.virtualKey;
    // Non-keypad entries include aliases: Key_Asterisk without the keypad flag gives VK_0 + 8
    // (shifted 8), and with the flag it gives VK_MULTIPLY. Keys absent from the table, modifier
    // keys among them, give 0.
    for (const KeyEntry& e : table())
        if (!e.keypad && e.key == key)
            return e.virtualKey;
    return 0;
}

// Reads named entries only, so an alias's Qt key never comes back: VK_RETURN reads as Key_Return,
// not Key_Enter. The flag is written only when the pointer is non-null, and it is false for an
// unknown code.
Qt::Key VirtualKeyToQtKey(quint8 virtualKey, bool* keypad)
{
    const KeyEntry* entry = namedEntry(virtualKey);
    if (keypad)
        *keypad = entry && entry->keypad;
    return entry ? entry->key : Qt::Key(0);
}

// Forwards the keypad modifier into the key lookup; MakeShortCut then keeps only Shift, Ctrl and
// Alt. For example, Key_Exclam with Shift gives VK_0 + 1 | scShift.
ShortCut KeyCombinationToShortCut(QKeyCombination combination)
{
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::MetaModifier)
        return 0;
    return MakeShortCut(
        QtKeyToVirtualKey(combination.key(), modifiers.testFlag(Qt::KeypadModifier)), modifiers);
}

QKeyCombination ShortCutToKeyCombination(ShortCut shortCut)
{
    bool keypad = false;
    const Qt::Key key = VirtualKeyToQtKey(ShortCutKey(shortCut), &keypad);
    // fromCombined(0) is the empty combination, used for any code without a named entry.
    if (key == Qt::Key(0))
        return QKeyCombination::fromCombined(0);
    Qt::KeyboardModifiers modifiers;
    if (shortCut & scShift)
        modifiers |= Qt::ShiftModifier;
    if (shortCut & scCtrl)
        modifiers |= Qt::ControlModifier;
    if (shortCut & scAlt)
        modifiers |= Qt::AltModifier;
    // Restores the keypad modifier, so VK_NUMPAD0 + 5 reads back as Key_5 with KeypadModifier
    // rather than as the main-row 5.
    if (keypad)
        modifiers |= Qt::KeypadModifier;
    return QKeyCombination(modifiers, key);
}

QString KeyCombinationToText(QKeyCombination combination)
{
    // Round trip through the stored value: a key the table lacks gives an empty text.
    return ShortCutToText(KeyCombinationToShortCut(combination));
}

QKeyCombination TextToKeyCombination(const QString& text)
{
    // Keypad digits do not survive text: "5" matches the main-row entry first, so it gives Key_5
    // without the keypad modifier.
    return ShortCutToKeyCombination(TextToShortCut(text));
}

QKeySequence TextToKeySequence(const QString& text)
{
    const QKeyCombination combination = TextToKeyCombination(text);
    // A text that names no key gives an empty sequence rather than one holding a zero combination.
    if (combination.toCombined() == 0)
        return QKeySequence();
    return QKeySequence(combination);
}
