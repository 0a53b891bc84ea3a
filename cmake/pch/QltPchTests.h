// Test programs and their support: the layers' headers, GoogleTest, GoogleMock and QtTest, which
// dominate the parse of every test source.
#pragma once

#include "QltPchCore.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
