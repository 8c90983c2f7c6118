/*
 * Defines the default list of motion commands as one comma-separated string of three-character
 * names.
 */
#include "common/Constants.h"

namespace rr {

const char* const kDefaultMoveCommands =
    "_CA,_FE,_HM,_JG,ALN,BAL,CCD,CLS,CLZ,GET,GTP,HOM,MMP,MOF,MPB,MPL,MPP,MPR,MPV,MPZ,MRP,MRZ,MSC,"
    "MTA,MTC,MTP,MTS,MTZ,MVA,MVP,MVR,MVS,MVT,MVV,MZR,PTP,PUT,RDW,ROT,RTA,RTR,RUP,SC1,SC2,SC3,SC4,"
    "SC5,SCF,SCN,SWD,TLT,TLX,TLY";

}  // namespace rr
