// Headers nearly every source of the layers includes, parsed once per target instead of once per
// batch of sources (QLT_PCH). Only headers from outside the project: a change to our own headers must
// not rebuild every object.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
