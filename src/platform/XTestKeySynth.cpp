/*
 * Sends fake key events to the X server through the XTest extension, for single keys with
 * modifiers and for whole strings. Each character becomes a keysym, then a keycode, with Shift if
 * needed. Characters the keymap cannot give directly borrow one empty keycode, found when the
 * connection opens, which is remapped for each of them and cleared at the end. Without a display
 * or the extension, the key methods do nothing.
 */
#include "platform/XTestKeySynth.h"

#include <QList>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <chrono>
#include <thread>

struct XTestKeySynth::Display
{
    ::Display* x = nullptr;
    KeyCode spare = 0; // a keycode the keymap leaves empty; 0 when there is none
};

namespace {

using namespace std::chrono_literals;

void pause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

// Xlib buffers requests, so the flush sends each event before the caller's pause begins.
void send(::Display* display, KeyCode code, bool down)
{
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XFlush(display);
}

KeySym keysymOf(char32_t character)
{
    if (character == U'\n' || character == U'\r') {
        return XK_Return;
    }
    if (character == U'\t') {
        return XK_Tab;
    }
    // Latin-1 keysyms equal their code points; every other character has a Unicode keysym.
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff)) {
        return KeySym(character);
    }
    // For example, U+AC00 becomes keysym 0x0100AC00.
    return KeySym(0x01000000 | character);
}

// Searches from the highest keycode down for one with no symbol at any level; 0 means none, as
// real keycodes start at 8.
KeyCode findSpare(::Display* display)
{
    int low = 0;
    int high = 0;
    XDisplayKeycodes(display, &low, &high);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(low), high - low + 1, &perCode);
    if (!map) {
        return 0;
    }
    KeyCode spare = 0;
    for (int code = high; code >= low && spare == 0; --code) {
        bool empty = true;
        for (int level = 0; level < perCode && empty; ++level) {
            // The map is one flat array, perCode entries for each keycode: with low 8 and perCode
            // 7, keycode 10 at level 1 is entry 15.
            empty = map[(code - low) * perCode + level] == NoSymbol;
        }
        if (empty) {
            spare = KeyCode(code);
        }
    }
    XFree(map);
    return spare;
}

// Both levels get the symbol, so Shift makes no difference. XSync waits until the server has
// handled the change, so the key event that follows finds the new mapping.
void remap(::Display* display, KeyCode code, KeySym symbol)
{
    KeySym symbols[2] = {symbol, symbol};
    XChangeKeyboardMapping(display, code, 2, symbols, 1);
    XSync(display, False);
}

} // namespace

XTestKeySynth::XTestKeySynth()
    : m_display(new Display)
{
    m_display->x = XOpenDisplay(nullptr);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // A display without XTest is closed and treated as no display, which makes isAvailable the
    // single test for both.
    if (m_display->x && !XTestQueryExtension(m_display->x, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display->x);
        m_display->x = nullptr;
    }
    if (m_display->x) {
        m_display->spare = findSpare(m_display->x);
    }
}

XTestKeySynth::~XTestKeySynth()
{
    if (m_display->x) {
        XCloseDisplay(m_display->x);
    }
    delete m_display;
}

bool XTestKeySynth::isAvailable() const
{
    return m_display->x != nullptr;
}

void XTestKeySynth::pressKey(Key key, int modifiers)
{
    ::Display* display = m_display->x;
    if (!display) {
        return;
    }
    const KeySym symbol = key == Key::a ? XK_a : key == Key::tab ? XK_Tab : XK_Return;
    // Modifiers go down before the key and come up after it; `command` is sent as the left Control
    // key.
    QList<KeyCode> held;
    if (modifiers & command) {
        held.append(XKeysymToKeycode(display, XK_Control_L));
    }
    if (modifiers & shift) {
        held.append(XKeysymToKeycode(display, XK_Shift_L));
    }
    for (KeyCode code : held) {
        send(display, code, true);
    }
    const KeyCode code = XKeysymToKeycode(display, symbol);
    send(display, code, true);
    pause(3ms);
    send(display, code, false);
    pause(3ms);
    for (KeyCode modifier : held) {
        send(display, modifier, false);
    }
}

void XTestKeySynth::typeString(const QString& text)
{
    ::Display* display = m_display->x;
    if (!display) {
        return;
    }
    const KeyCode shiftKey = XKeysymToKeycode(display, XK_Shift_L);
    bool remapped = false;
    pause(10ms);
    for (const char32_t character : text.toUcs4()) {
        const KeySym symbol = keysymOf(character);
        KeyCode code = XKeysymToKeycode(display, symbol);
        bool withShift = false;
        // The keycode found may carry the symbol at another level or group. For "A" on a US
        // layout, level 0 is "a" and level 1 is "A", so Shift is held. A symbol at neither level
        // of the first group resets the code to 0 and takes the spare key.
        if (code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) != symbol) {
            withShift = XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
            code = withShift ? code : 0;
        }
        if (code == 0) {
            // With no spare keycode the character is skipped and typing goes on with the next.
            if (m_display->spare == 0) {
                continue;
            }
            code = m_display->spare;
            remap(display, code, symbol);
            remapped = true;
        }
        if (withShift) {
            send(display, shiftKey, true);
        }
        send(display, code, true);
        pause(2ms);
        send(display, code, false);
        pause(2ms);
        if (withShift) {
            send(display, shiftKey, false);
        }
        pause(4ms);
    }
    pause(10ms);
    // The pause before this gives the receiving program time to look up the last key before its
    // mapping is removed.
    if (remapped) {
        remap(display, m_display->spare, NoSymbol);
    }
}
