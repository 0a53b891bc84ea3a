#include "shared/browser/NativeMessageRequest.h"

#include <gtest/gtest.h>

namespace {

using Status = NativeMessageRequest::Status;

QByteArray nested(int depth, const char* inner = "1")
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

TEST(NativeMessageRequest, ParsesAsTheDefaultParserUpToTheNestingLimit)
{
    for (const char* body : {R"({"action":"list","url":"a.test","n":[1,-2,3.5,true,null,{"k":"값"}]})", "[]", "\"x\"",
             "7", R"({"a":{"b":[{}]},"c":[]})"}) {
        const NativeMessageRequest request = NativeMessageRequest::parse(body);
        EXPECT_EQ(request.status, Status::parsed) << body;
        EXPECT_EQ(request.value, *Json::parse(body)) << body;
        EXPECT_EQ(Json::dump(request.value), Json::dump(*Json::parse(body))) << "key order of " << body;
    }
    // A repeated key keeps its last value, as with the default parser.
    EXPECT_EQ(NativeMessageRequest::parse(R"({"a":1,"b":2,"a":3})").value, *Json::parse(R"({"a":3,"b":2})"));

    const QByteArray deepest = nested(NativeMessageRequest::kMaxDepth);
    EXPECT_EQ(NativeMessageRequest::parse(deepest).status, Status::parsed);
    EXPECT_EQ(
        NativeMessageRequest::parse(nested(NativeMessageRequest::kMaxDepth - 1, "{\"a\":1}")).status, Status::parsed);
    EXPECT_EQ(NativeMessageRequest::parse(nested(NativeMessageRequest::kMaxDepth + 1)).status, Status::tooDeep);
    EXPECT_EQ(NativeMessageRequest::parse(nested(NativeMessageRequest::kMaxDepth, "{}")).status, Status::tooDeep);
    // Too deep is told even when the body would not have been valid JSON further on.
    EXPECT_EQ(NativeMessageRequest::parse(QByteArray(1'000'000, '[')).status, Status::tooDeep);
}

TEST(NativeMessageRequest, AnythingButOneDocumentIsInvalid)
{
    for (const char* body : {"", "{", "{\"action\":", "{} {}", "[1,]", "{\"a\":\"\xff\"}", "nul"}) {
        EXPECT_EQ(NativeMessageRequest::parse(body).status, Status::invalid) << body;
    }
    // A zero byte ends no JSON text: neither after a document nor inside one.
    for (const QByteArray& body : {QByteArray("{}\0{", 4), QByteArray("{\"a\":1}\0", 8), QByteArray("\0{}", 3)}) {
        EXPECT_EQ(NativeMessageRequest::parse(body).status, Status::invalid) << body.toHex().toStdString();
    }
}

} // namespace
