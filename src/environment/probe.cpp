#include "environment/probe.h"

#include "fileaccess/installation.h"

namespace veldiag::environment {

ProbeFacts probeEnvironment(const fileaccess::Installation& installation, fileaccess::AccessState&,
                            const ProbeNotify& notify) {
  if (notify) notify("Preparing databases . . .");
  ProbeFacts facts;
  facts.programLocation = installation.appPath;
  return facts;
}

}  // namespace veldiag::environment
