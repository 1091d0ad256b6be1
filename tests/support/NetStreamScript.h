// Assembler text that the NetStream tests and fuzz targets put into their movies' scripts.
#ifndef VIREO_TESTS_SUPPORT_NETSTREAMSCRIPT_H
#define VIREO_TESTS_SUPPORT_NETSTREAMSCRIPT_H

namespace netstreamscript {

// Makes "nc", a NetConnection to no server (connect(null)), and "ns", a NetStream of it.
constexpr char kNullConnectionStream[] = R"(push "nc", 0, "NetConnection"
newObject
setVariable
push null, 1, "nc"
getVariable
push "connect"
callMethod
pop
push "ns"
push "nc"
getVariable
push 1, "NetStream"
newObject
setVariable
)";

// Gives "ns" an onStatus that traces "status " and the code of every status it is told.
constexpr char kTraceStatusCodes[] = R"(push "ns"
getVariable
push "onStatus"
function (info) {
push "status "
push "info"
getVariable
push "code"
getMember
add2
trace
}
setMember
)";

}  // namespace netstreamscript

#endif
