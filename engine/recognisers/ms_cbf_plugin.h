// OLE compound documents (Word, Excel and PowerPoint 97 to 2003): sized by
// their FAT, named by their directory or the summary information.
#pragma once

#include "recognisers/plugin.h"
#include "recognisers/pre_selection.h"

namespace kolvex {

class MsCbfPlugin final : public Plugin {
public:
    MsCbfPlugin(ScanCallback callback, intptr_t user);

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    PreSelection candidates_;
};

}  // namespace kolvex
