/*
 * Answers two requests over a private Xlib connection: which application is in front, and bring a
 * given window forward. Finding the front one starts at a root window property, falls back to the
 * focused window, then turns its class into a shown name through the desktop entries, with the
 * results cached per class. Both requests work on windows that belong to other clients and may
 * vanish at any moment, so each swaps in an error handler that ignores errors, and syncs before
 * putting the old one back. Without a connection both do nothing.
 */
#include "platform/desktop/X11DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct X11DesktopSession::Display
{
    ::Display* x = nullptr;
};

namespace {

// Passing False creates the atom when no client has named it yet, so callers get a usable atom
// even if nobody has set that property.
Atom atom(::Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// One CARDINAL or WINDOW value of a property, or nothing.
std::optional<unsigned long> longProperty(::Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count, &after, &data)
            != Success
        || !data) {
        return std::nullopt;
    }
    std::optional<unsigned long> value;
    // Xlib hands out format 32 items as unsigned longs, 8 bytes each on 64-bit systems, hence the
    // cast. A property of another type comes back with a count of 0 and so yields nothing.
    if (count == 1 && format == 32) {
        value = *reinterpret_cast<unsigned long*>(data);
    }
    XFree(data);
    return value;
}

// XGetClassHint allocates both strings, so they are released here even though only the presence of
// the hint matters.
bool hasClass(::Display* display, Window window)
{
    XClassHint hint {};
    if (!XGetClassHint(display, window, &hint)) {
        return false;
    }
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

// The client window of a window that holds the focus: itself or the nearest ancestor with a class.
Window clientOf(::Display* display, Window window)
{
    while (window != 0) {
        if (hasClass(display, window)) {
            return window;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
            return 0;
        }
        if (children) {
            XFree(children);
        }
        // A direct child of the root without a class ends the search: there is no client above it.
        // If the walk starts at the root itself, its parent is 0 and the loop condition ends it.
        if (parent == root) {
            return 0;
        }
        window = parent;
    }
    return 0;
}

// Looks for the feature among the atoms the window manager lists on the root window. At most 4096
// atoms are read; without the property, as when no such window manager runs, the answer is false.
bool supports(::Display* display, Atom feature)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom(display, "_NET_SUPPORTED"), 0, 4096, False,
            XA_ATOM, &actualType, &format, &count, &after, &data)
            != Success
        || !data) {
        return false;
    }
    bool found = false;
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) {
        found = atoms[i] == feature;
    }
    XFree(data);
    return found;
}

// Xlib's default handler ends the process on a protocol error such as BadWindow, which a window
// closed between two calls would cause.
int ignoreErrors(::Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

X11DesktopSession::X11DesktopSession()
    : m_display(new Display)
{
    m_display->x = XOpenDisplay(nullptr);
}

X11DesktopSession::~X11DesktopSession()
{
    if (m_display->x) {
        XCloseDisplay(m_display->x);
    }
    delete m_display;
}

// Scans the application folders in the order Qt lists them and stops at the first entry that
// matches, even if that one has no name. Every file is read and parsed until then, so callers
// should cache the result.
QString X11DesktopSession::desktopEntryName(const QString& windowClass)
{
    const QString lower = windowClass.toLower();
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files);
        for (const QFileInfo& entry : entries) {
            const QString base = entry.completeBaseName().toLower();
            QFile file(entry.filePath());
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            // The keys of the main group only; values are plain text for the keys read here.
            QHash<QString, QString> keys;
            bool inEntry = false;
            for (const QByteArray& raw : file.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (line.startsWith(QLatin1Char('['))) {
                    // Any other group header switches collecting off, so the Name of an action
                    // group cannot replace the application's own.
                    inEntry = line == QLatin1String("[Desktop Entry]");
                } else if (inEntry && line.contains(QLatin1Char('='))) {
                    // Only the first '=' separates: "Exec=app --x=1" gives the key "Exec" and the
                    // value "app --x=1". A repeated key keeps its last value.
                    keys.insert(
                        line.section(QLatin1Char('='), 0, 0).trimmed(), line.section(QLatin1Char('='), 1).trimmed());
                }
            }
            const QString wmClass = keys.value(QStringLiteral("StartupWMClass")).toLower();
            // Three ways to match, all in lower case: the declared class, the file name, or the
            // file name after a prefix. For the class "Firefox", both "firefox.desktop" and
            // "vendor-firefox.desktop" match.
            if (wmClass == lower || base == lower || base.endsWith(QLatin1Char('-') + lower)) {
                const QString korean = keys.value(QStringLiteral("Name[ko]"));
                return korean.isEmpty() ? keys.value(QStringLiteral("Name")) : korean;
            }
        }
    }
    return QString();
}

// A class without an entry is cached under its own name too, so the folders are not scanned again
// for it. An entry installed later is therefore not noticed during the life of this object.
QString X11DesktopSession::shownName(const QString& windowClass) const
{
    // Looked up once per class: the scan asks for the front application every second.
    const auto known = m_names.constFind(windowClass);
    if (known != m_names.constEnd()) {
        return *known;
    }
    const QString entryName = desktopEntryName(windowClass);
    QString name = entryName.isEmpty() ? windowClass : entryName;
    m_names.insert(windowClass, name);
    return name;
}

std::optional<DesktopApp> X11DesktopSession::frontApplication() const
{
    ::Display* display = m_display->x;
    if (!display) {
        return std::nullopt;
    }
    // The handler belongs to the whole process, not to this connection, so the previous one has to
    // be restored on the way out.
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    Window window = 0;
    if (const auto active
        = longProperty(display, DefaultRootWindow(display), atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW)) {
        window = Window(*active);
    }
    // Reached when the property is missing and also when it holds 0, which means no window is
    // active.
    if (window == 0) {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        // PointerRoot and 0 are special focus values, not windows, and must not be passed to the
        // tree walk.
        if (focused != PointerRoot && focused != 0) {
            window = clientOf(display, focused);
        }
    }
    std::optional<DesktopApp> result;
    XClassHint hint {};
    if (window != 0 && XGetClassHint(display, window, &hint)) {
        DesktopApp app;
        app.window = quint64(window);
        app.identity = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
        // A client that does not publish its pid gets 0 here, and is still reported.
        app.pid = qint64(longProperty(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL).value_or(0));
        app.name = shownName(app.identity);
        result = app;
    }
    // Errors arrive asynchronously. Waiting for the server here makes late ones reach ignoreErrors
    // rather than the restored handler.
    XSync(display, False);
    XSetErrorHandler(previous);
    return result;
}

void X11DesktopSession::activate(const DesktopApp& app)
{
    ::Display* display = m_display->x;
    if (!display || app.window == 0) {
        return;
    }
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    const Window window = Window(app.window);
    const Atom active = atom(display, "_NET_ACTIVE_WINDOW");
    // The message goes to the root window with the substructure masks, which is how a window
    // manager receives it. The window itself is not touched, so the manager decides what happens.
    if (supports(display, active)) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = active;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager or tool: the user asked for it
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(
            display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(display, window);
        // The server refuses focus for a window that is not viewable; that error is ignored like
        // the others.
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
}
