// The layers with windows: the core headers and the widgets most of their sources use.
#pragma once

#include "QltPchCore.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
