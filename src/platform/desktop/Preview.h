#pragma once

#include <QUrl>

// Shows a file to the user in whatever viewer suits it, outside the window that asked.
class Preview
{
public:
    virtual ~Preview() = default;

    // Hands a local file to the viewer; false when nothing could take it.
    virtual bool show(const QUrl& file) = 0;
};
