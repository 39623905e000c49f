#pragma once

#include <QString>

class SystemMock;

// A model the virtual device can be: its channel counts and the host name it answers with.
struct DeviceModel
{
    const char *name;
    int outputs;
    int inputs;
    int extras;
    const char *hostname;
};

// The model of that name ("Orvex", "Orvex Stage16", "Orvex Mini"); nullptr for any other.
const DeviceModel *findDeviceModel(const QString &name);

// Gives the process the model's channel counts.
void applyChannelCounts(const DeviceModel &model);

// Gives the process the model's channel counts and the system the model's host name.
void applyDeviceModel(const DeviceModel &model, SystemMock &system);
