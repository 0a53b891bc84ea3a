#pragma once

#include "core/Vault.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <gtest/gtest.h>

// An attachment body in the cloud that no item of `into` refers to any more, known to the store
// (the clean-up's work): saved with an item, which is then saved without it.
inline Attachment orphanBody(Vault& vault, const VaultInfo& into)
{
    Item item(QStringLiteral("여권 사본"));
    item.vaultID = vaultKey(into);
    const Attachment scan {QUuid::createUuid(), QStringLiteral("scan.pdf"), 3};
    item.attachments = {scan};
    vault.save(item, {{scan, QByteArray("pdf")}});
    item.attachments.clear();
    vault.save(item);
    EXPECT_TRUE(QTest::qWaitFor([&] { return vault.pendingChanges() == 0; }, 20000)) << "the saves reached the cloud";
    QCoro::waitFor(vault.sync());
    return scan;
}
