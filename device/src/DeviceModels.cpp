/*
 * Finds a device model by name in a fixed table and applies it: the channel counts go to the
 * shared Specs, the hostname to the given SystemMock.
 */
#include "DeviceModels.h"

#include "Specs.h"
#include "SystemMock.h"

namespace {

constexpr DeviceModel kModels[] = {
    {"Orvex", 6, 0, 0, "OXRn_VIRTUAL"},
    {"Orvex Stage16", 16, 12, 8, "OXSn_VIRTUAL"},
    {"Orvex Mini", 8, 0, 0, "OXMn_VIRTUAL"},
};

} // namespace

const DeviceModel *findDeviceModel(const QString &name)
{
    for (const DeviceModel &model : kModels)
        if (name == QLatin1String(model.name))
            return &model;
    // An unknown name gives null; the comparison above is exact, so "orvex" does not find "Orvex".
    return nullptr;
}

void applyChannelCounts(const DeviceModel &model)
{
    Specs::instance()->setOutputsCount(model.outputs);
    Specs::instance()->setInputsCount(model.inputs);
    Specs::instance()->setExtrasCount(model.extras);
}

void applyDeviceModel(const DeviceModel &model, SystemMock &system)
{
    applyChannelCounts(model);
    system.setHostname(QString::fromLatin1(model.hostname));
}
