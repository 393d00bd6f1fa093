// backoffice's database information form: the common one, with the server,
// protocol and path that backoffice's own splitting reads from the
// connection string, so the protocol shows as one of its four names.
#pragma once

#include "common/ui/IbDbInfo.h"

class TfmBoDBInfo : public TfmIBDBInfo {
    Q_OBJECT
public:
    using TfmIBDBInfo::TfmIBDBInfo;

protected:
    void DescribeConnection(const std::string& connect, std::string& server, std::string& protocol,
                            std::string& path) const override;
};
