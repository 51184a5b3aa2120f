#pragma once

// Helpers shared by the engine suites.

#include "engine/ConversionSettings.h"
#include "engine/TestText.h"

#include <QtGlobal>
#include <functional>

// The fixture's bytes loaded in the encoding; a fixture that does not load ends the suite.
inline brevaro::TestText loadedFixture(const QByteArray &bytes, const char *encoding)
{
    auto r = brevaro::TestText::fromBytes(bytes, QString::fromLatin1(encoding));
    if (!r.hasValue())
        qFatal("fixture not loaded: %s", qPrintable(r.error().message));
    return *r;
}

// The start values with a change made to them.
inline brevaro::ConversionSettings
settingsWith(const std::function<void(brevaro::ConversionSettings &)> &change = {})
{
    brevaro::ConversionSettings s;
    if (change)
        change(s);
    return s;
}
