// Seeds of the handheld targets (see HandheldSeeds.cpp).
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <string_view>

using SeedSink = std::function<void(const std::string& target, const std::string& name, std::string_view bytes)>;

void HandheldSeeds(const SeedSink& seed, const QString& password);

// The XML wallet file of the BlackBerry and Windows Phone 7 apps.
void XmlDeviceSeeds(const SeedSink& seed, const QString& password);
