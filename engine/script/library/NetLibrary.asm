; The network library: NetConnection and NetStream, with the stream commands written in script.
push "_global"
getVariable
storeRegister r1
pop
push r1
push "NetConnection"
function2 () preload(this, arguments, _global) suppress(super) {
push r1, "isConnected", false
setMember
push 7, null, r1, 3, r3, "ASSetPropFlags"
callMethod
pop
push r1, 1
push index:NetConnection.construct, class:NetConnection, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
}
setMember
push r1, "NetConnection"
getMember
push "prototype"
getMember
storeRegister r2
pop
push index:NetConnection.connect
push names:NetConnection.connect..
push class:NetConnection
push r2
push 4, "ASSetNative"
callFunction
pop
push 3
push null
push r2
push 3, "ASSetPropFlags"
callFunction
pop
; A stream asks its connection for a server-side stream; the answer's receiver binds the two.
push r1
push "NetStream"
function2 (connection:r4) preload(this, arguments, _global) suppress(super) {
push "OnCreate"
function2 (nStream:r2) preload(this) suppress(arguments, super) {
push r1, "nStream", r2
setMember
}
defineLocal
push r4, r1, 2
push index:NetStream.constructor, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
push "OnCreate"
getVariable
push "prototype"
getMember
storeRegister r5
push "onResult"
function2 (streamId:r4) preload(this, arguments, _global) suppress(super) {
push r4, r1, "nStream"
getMember
push 2
push index:NetStream.streamId, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
}
setMember
push r5, "onStatus"
function2 (info:r2) preload(this) suppress(arguments, super) {
push r2, 1, r1, "nStream"
getMember
push "onStatus"
callMethod
pop
}
setMember
push r1, 1, "OnCreate"
newObject
push "createStream", 2, r4, "call"
callMethod
pop
}
setMember
push r1, "NetStream"
getMember
push "prototype"
getMember
storeRegister r2
pop
push r2, "publish"
function2 (name:r4, type:r5) preload(this, arguments, _global) suppress(super) {
push r2, "length"
getMember
push 1
greater
if more1
push r4
push null, "publish", r1, 4
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
push undefined
return
more1:
push r5
push r4
push null, "publish", r1, 5
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
}
setMember
push r2, "play2"
function2 (argsObject:r4) preload(this, arguments, _global) suppress(super) {
push r4
push null, "play2", r1, 4
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
}
setMember
push r2, "play"
function2 (name:r4, start:r5, len:r6, reset:r7) preload(this, arguments, _global) suppress(super) {
push r2, "length"
getMember
push 1
greater
if more1
push r4
push null, "play", r1, 4
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
push undefined
return
more1:
push r2, "length"
getMember
push 2
greater
if more2
push r5, 1000
multiply
push r4
push null, "play", r1, 5
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
push undefined
return
more2:
push r2, "length"
getMember
push 3
greater
if more3
push r6, 1000
multiply
push r5, 1000
multiply
push r4
push null, "play", r1, 6
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
push undefined
return
more3:
push r7
push r6, 1000
multiply
push r5, 1000
multiply
push r4
push null, "play", r1, 7
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
}
setMember
push r2, "receiveAudio"
function2 (flag:r4) preload(this, arguments, _global) suppress(super) {
push r4
push null, "receiveAudio", r1, 4
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
}
setMember
push r2, "receiveVideo"
function2 (flag:r4) preload(this, arguments, _global) suppress(super) {
push r4
push null, "receiveVideo", r1, 4
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
}
setMember
push r2, "pause"
function2 (flag:r4) preload(this, arguments, _global) suppress(super) {
push r1, "time"
getMember
push 1000
multiply
push r4
push null, "pause", r1, 5
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
}
setMember
push r2, "seek"
function2 (offset:r4) preload(this, arguments, _global) suppress(super) {
push r4, 1000
multiply
push null, "seek", r1, 4
push index:NetStream.command, class:NetStream, 2, r3, "ASnative"
callMethod
push undefined
callMethod
pop
}
setMember
push index:NetStream.close
push names:NetStream.close..
push class:NetStream
push r2
push 4, "ASSetNative"
callFunction
pop
push index:NetStream.getInfo
push names:NetStream.getInfo
push class:NetStream
push r2
push 4, "ASSetNative"
callFunction
pop
push 3
push null
push r2
push 3, "ASSetPropFlags"
callFunction
pop
end
