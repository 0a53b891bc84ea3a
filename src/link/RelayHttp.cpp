/*
 * Passes a relay request to the transport and hands back the reply's status and body; a transport
 * exception goes on to the caller.
 */
#include "link/RelayHttp.h"

NetworkRelayHttp::NetworkRelayHttp(HttpLoopback loopback)
    : m_transport(loopback)
{ }

QCoro::Task<HttpResponse> NetworkRelayHttp::send(RelayRequest request)
{
    HttpTransport::Request exchange;
    exchange.url = request.url;
    // A GET leaves `post` unset, and its body is dropped.
    if (request.method == RelayRequest::Method::post) {
        exchange.post = std::move(request.body);
    }
    exchange.idleTimeout = request.timeout;
    exchange.maxBodyBytes = maxBodyBytes;
    auto exchanging = m_transport.exchange(std::move(exchange));
    HttpTransport::Reply reply = co_await exchanging;
    co_return HttpResponse {reply.status, std::move(reply.body)};
}
