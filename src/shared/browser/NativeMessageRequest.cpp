#include "shared/browser/NativeMessageRequest.h"

#include <vector>

namespace {

// Builds the value as the default parser would (a repeated key keeps its last value), but with an
// explicit stack of open containers that refuses to grow past the limit.
// NOLINTNEXTLINE(bugprone-exception-escape): the check follows ordered_json's throwing lookups into its noexcept moves
class DepthLimitedBuilder final : public nlohmann::json_sax<Json::Value>
{
public:
    Json::Value root;
    bool tooDeep = false;

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t&) override { return put(value); }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t& value) override { return put(Json::Value::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(Json::Value::object()); }
    bool key(string_t& name) override
    {
        m_slot = &(*m_open.back())[name];
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::Value::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const Json::Value::exception&) override { return false; }

private:
    Json::Value* place(Json::Value&& value)
    {
        if (m_open.empty()) {
            root = std::move(value);
            return &root;
        }
        Json::Value& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *m_slot = std::move(value);
        return m_slot;
    }
    bool put(Json::Value&& value)
    {
        place(std::move(value));
        return true;
    }
    bool open(Json::Value&& container)
    {
        if (m_open.size() >= size_t(NativeMessageRequest::kMaxDepth)) {
            tooDeep = true;
            return false;
        }
        m_open.push_back(place(std::move(container)));
        return true;
    }
    bool close()
    {
        m_open.pop_back();
        return true;
    }

    std::vector<Json::Value*> m_open;
    Json::Value* m_slot = nullptr;
};

} // namespace

NativeMessageRequest NativeMessageRequest::parse(const QByteArray& body)
{
    DepthLimitedBuilder builder;
    NativeMessageRequest request;
    // The library takes a zero byte for the end of the text, which would leave the rest unread.
    if (body.contains('\0')) {
        return request;
    }
    if (Json::Value::sax_parse(body.constBegin(), body.constEnd(), &builder)) {
        request.status = Status::parsed;
        request.value = std::move(builder.root);
    } else {
        request.status = builder.tooDeep ? Status::tooDeep : Status::invalid;
    }
    return request;
}
