/*
 * Keeps three pieces of navigation state in memory and mirrors them to one JSON value in the
 * settings. Each setter stores its value, emits its signal and calls save, which writes all three
 * together with the current time. The constructor runs restore, which feeds an accepted saved
 * state back through the same setters while m_loading keeps them from writing.
 */
#include "mainwindow/NavMemory.h"

#include "platform/Clock.h"
#include "platform/files/SettingsStore.h"

Json::Value NavMemory::Saved::toJson() const
{
    Json::Value json = Json::Value::object();
    Json::Value routes = Json::Value::array();
    for (const PhoneRoute& route : path) {
        routes.push_back(route.toJson());
    }
    json["path"] = std::move(routes);
    if (filter) {
        json["filter"] = filter->toJson();
    }
    Json::Value ids = Json::Value::array();
    for (const QUuid& id : selection) {
        ids.push_back(Json::str(Json::uuidText(id)));
    }
    json["selection"] = std::move(ids);
    json["at"] = Json::dateValue(at);
    return json;
}

std::optional<NavMemory::Saved> NavMemory::Saved::fromJson(const Json::Value& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto path = json.find("path");
    const auto selection = json.find("selection");
    const std::optional<Date> at = Json::date(json, "at");
    // All three are checked before any is used, because the code below dereferences them without
    // another test.
    if (path == json.end() || !path->is_array() || selection == json.end() || !selection->is_array() || !at) {
        return std::nullopt;
    }
    Saved saved;
    saved.at = *at;
    for (const Json::Value& element : *path) {
        const std::optional<PhoneRoute> route = PhoneRoute::fromJson(element);
        if (!route) {
            // One bad element rejects the whole state, so a restore never applies half a path.
            return std::nullopt;
        }
        saved.path.append(*route);
    }
    for (const Json::Value& element : *selection) {
        // get<std::string>() is reached only for a JSON string; any other type becomes nullopt and
        // fails the read. A repeated id is accepted, as the set keeps it once.
        const std::optional<QUuid> id
            = element.is_string() ? Json::parseUuid(Json::qstr(element.get<std::string>())) : std::nullopt;
        if (!id) {
            return std::nullopt;
        }
        saved.selection.insert(*id);
    }
    const auto filter = json.find("filter");
    // A missing filter and a null one both mean no filter; one that is present but unreadable
    // fails the read.
    if (filter != json.end() && !filter->is_null()) {
        saved.filter = SidebarFilter::fromJson(*filter);
        if (!saved.filter) {
            return std::nullopt;
        }
    }
    return saved;
}

NavMemory::NavMemory(SettingsStore& standardDefaults, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_settings(standardDefaults)
    , m_clock(clock)
{
    restore();
}

void NavMemory::setPath(const QList<PhoneRoute>& path)
{
    m_path = path;
    emit pathChanged();
    save();
}

void NavMemory::setFilter(const std::optional<SidebarFilter>& filter)
{
    m_filter = filter;
    emit filterChanged();
    save();
}

void NavMemory::setSelection(const QSet<QUuid>& selection)
{
    m_selection = selection;
    emit selectionChanged();
    save();
}

void NavMemory::save()
{
    if (m_loading) {
        return;
    }
    const Saved saved {m_path, m_filter, m_selection, m_clock.now()};
    m_settings.setValue(kKey, Json::dump(saved.toJson()));
}

void NavMemory::restore()
{
    const QByteArray bytes = m_settings.dataValue(kKey);
    if (bytes.isEmpty()) {
        return;
    }
    const std::optional<Json::Value> json = Json::parse(bytes);
    const std::optional<Saved> saved = json ? Saved::fromJson(*json) : std::nullopt;
    // A time in the future counts as recent.
    if (!saved || m_clock.now().sinceReference - saved->at.sinceReference >= kRestoreSeconds) {
        return;
    }
    // Without the flag, setPath would at once overwrite the stored state with the new path, a
    // still empty filter and selection, and a fresh time. As this runs inside the constructor,
    // nothing is connected to the signals yet; users read the restored values through the getters.
    m_loading = true;
    setPath(saved->path);
    setFilter(saved->filter);
    setSelection(saved->selection);
    m_loading = false;
}
