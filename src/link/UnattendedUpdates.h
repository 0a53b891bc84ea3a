#pragma once

#include "link/update/UpdatePrompts.h"
#include "platform/HttpClient.h"

// QLTPASS_UPDATE_TEST=1 lets the end-to-end test drive a real application's updater: nobody is there
// to answer an alert, so the offer is taken without asking and failures go to standard error, and the
// update server may be plain http on 127.0.0.1. What is installed must still be what the key signed.
namespace UnattendedUpdates {

inline constexpr char kVariable[] = "QLTPASS_UPDATE_TEST";

bool isOn();
NetworkHttpClient::LoopbackHttp loopback();

} // namespace UnattendedUpdates

// Takes every offer; writes each failure to standard error.
class UnattendedUpdatePrompts final : public UpdatePrompts
{
public:
    bool offerUpdate() override;
    void downloadFailed(const QString& detail) override;
    void installFailed(const QString& detail) override;
};
