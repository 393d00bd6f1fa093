#include "tillserver/SrvSettings.h"

TSrvSettingsRecord DefaultSrvSettings() {
    TSrvSettingsRecord r;
    r.PortName.Set("COM1");
    return r;
}
