#include "backoffice/ui/BoDBInfo.h"

#include "backoffice/BoDBDefs.h"

void TfmBoDBInfo::DescribeConnection(const std::string& connect, std::string& server, std::string& protocol,
                                     std::string& path) const {
    backoffice::TIbProtocol p = backoffice::pkLocal;
    backoffice::SplitDatabaseName(connect, server, p, path);
    protocol = backoffice::ProtocolToStr(p);
}
