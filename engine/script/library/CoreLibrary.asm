; The core library: the built-in classes and global functions, bound to their natives.
; r1 holds the global object throughout.
push "_global"
getVariable
storeRegister r1
pop
push r1
push "ASSetPropFlags"
push 0, class:SetPropFlags, 2, "ASnative"
callFunction
setMember
push r1
push "ASSetNative"
push index:SetupNatives.ASSetNative, class:SetupNatives, 2, "ASnative"
callFunction
setMember
push r1
push "ASSetNativeAccessor"
push index:SetupNatives.ASSetNativeAccessor, class:SetupNatives, 2, "ASnative"
callFunction
setMember
; Object and Function
push index:Object.watch
push names:Object.watch..
push class:Object
push r1, "Object"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "Object"
getMember
push "registerClass"
push index:Object.registerClass, class:Object, 2, "ASnative"
callFunction
setMember
push r1, "Object"
getMember
push "prototype"
getMember
push "toLocaleString"
function2 () preload(this) suppress(arguments, super) {
push 0, r1, "toString"
callMethod
return
}
setMember
push index:Object.call
push names:Object.call..
push class:Object
push r1, "Function"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push 3
push null
push r1, "Object"
getMember
push "prototype"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
push 3
push null
push r1, "Function"
getMember
push "prototype"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
; Array
push r1
push "Array"
push index:Array.constructor, class:Array, 2, "ASconstructor"
callFunction
setMember
push index:Array.push
push names:Array.push..
push class:Array
push r1, "Array"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "Array"
getMember
push "CASEINSENSITIVE"
push 1
setMember
push r1, "Array"
getMember
push "DESCENDING"
push 2
setMember
push r1, "Array"
getMember
push "UNIQUESORT"
push 4
setMember
push r1, "Array"
getMember
push "RETURNINDEXEDARRAY"
push 8
setMember
push r1, "Array"
getMember
push "NUMERIC"
push 16
setMember
push 3
push null
push r1, "Array"
getMember
push "prototype"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
; Boolean, String, Number
push r1
push "Boolean"
push index:Boolean.constructor, class:Boolean, 2, "ASconstructor"
callFunction
setMember
push index:Boolean.valueOf
push names:Boolean.valueOf..
push class:Boolean
push r1, "Boolean"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push 3
push null
push r1, "Boolean"
getMember
push "prototype"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
push r1
push "String"
push index:String.constructor, class:String, 2, "ASconstructor"
callFunction
setMember
push index:String.valueOf
push names:String.valueOf..
push class:String
push r1, "String"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "String"
getMember
push "fromCharCode"
push index:String.fromCharCode, class:String, 2, "ASnative"
callFunction
setMember
push 3
push null
push r1, "String"
getMember
push "prototype"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
push r1
push "Number"
push index:Number.constructor, class:Number, 2, "ASconstructor"
callFunction
setMember
push index:Number.valueOf
push names:Number.valueOf..
push class:Number
push r1, "Number"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "Number"
getMember
push "NaN"
push nan
setMember
push r1, "Number"
getMember
push "POSITIVE_INFINITY"
push inf
setMember
push r1, "Number"
getMember
push "NEGATIVE_INFINITY"
push -inf
setMember
push r1, "Number"
getMember
push "MIN_VALUE"
push 1e-13
setMember
push r1, "Number"
getMember
push "MAX_VALUE"
push 140737488355300.0
setMember
push 3
push null
push r1, "Number"
getMember
push "prototype"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
; MovieClip
push r1
push "MovieClip"
function () {
}
setMember
push r1, "MovieClip"
getMember
push "prototype"
getMember
push "useHandCursor"
push true
setMember
push r1, "MovieClip"
getMember
push "prototype"
getMember
push "enabled"
push true
setMember
push index:MovieClip.tabIndex
push names:MovieClip.tabIndex
push class:MovieClip
push r1, "MovieClip"
getMember
push "prototype"
getMember
push 4, "ASSetNativeAccessor"
callFunction
pop
push index:MovieClip._lockroot
push names:MovieClip._lockroot
push class:MovieClip
push r1, "MovieClip"
getMember
push "prototype"
getMember
push 4, "ASSetNativeAccessor"
callFunction
pop
push r1, "MovieClip"
getMember
push "prototype"
getMember
push "meth"
function2 (method:r1) suppress(this, arguments, super) {
push 0, r1, "toLowerCase"
callMethod
storeRegister r2
pop
push r2, "get"
equals2
if isGet
push r2, "post"
equals2
if isPost
push 0
return
isGet:
push 1
return
isPost:
push 2
return
}
setMember
push r1, "MovieClip"
getMember
push "prototype"
getMember
push "getURL"
function2 (url:r2, window:r3, method:r4) preload(this) suppress(arguments, super) {
push r3, undefined
equals2
not
if hasWindow
push ""
storeRegister r3
pop
hasWindow:
push r4, 1, r1, "meth"
callMethod
storeRegister r9
pop
push r1, "_target"
getMember
setTarget2
push r2, r3
push r9, 1
equals2
if withGet
push r9, 2
equals2
if withPost
getUrl2 
jump sent
withGet:
getUrl2 get 
jump sent
withPost:
getUrl2 post 
sent:
setTarget ""
}
setMember
push r1, "MovieClip"
getMember
push "prototype"
getMember
push "unloadMovie"
function2 () preload(this) suppress(arguments, super) {
push "", r1, "_target"
getMember
getUrl2 loadTarget
}
setMember
push r1, "MovieClip"
getMember
push "prototype"
getMember
push "loadVariables"
function2 (url:r2, method:r3) preload(this) suppress(arguments, super) {
push r3, 1, r1, "meth"
callMethod
storeRegister r9
pop
push r1, "_target"
getMember
setTarget2
push r2
push "", 11
getProperty
push r9, 1
equals2
if withGet
push r9, 2
equals2
if withPost
getUrl2 loadTarget loadVariables
jump sent
withGet:
getUrl2 get loadTarget loadVariables
jump sent
withPost:
getUrl2 post loadTarget loadVariables
sent:
setTarget ""
}
setMember
push r1, "MovieClip"
getMember
push "prototype"
getMember
push "loadMovie"
function2 (url:r2, method:r3) preload(this) suppress(arguments, super) {
push r3, 1, r1, "meth"
callMethod
storeRegister r9
pop
push r1, "_target"
getMember
setTarget2
push r2
push "", 11
getProperty
push r9, 1
equals2
if withGet
push r9, 2
equals2
if withPost
getUrl2 loadTarget
jump sent
withGet:
getUrl2 get loadTarget
jump sent
withPost:
getUrl2 post loadTarget
sent:
setTarget ""
}
setMember
push index:MovieClip.attachMovie
push names:MovieClip.attachMovie..
push class:MovieClip
push r1, "MovieClip"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push index:MovieClipDraw.createEmptyMovieClip
push names:MovieClipDraw.createEmptyMovieClip..
push class:MovieClipDraw
push r1, "MovieClip"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push index:MovieClipDraw.beginBitmapFill
push names:MovieClipDraw.beginBitmapFill
push class:MovieClipDraw
push r1, "MovieClip"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push index:TextField.createTextField
push names:TextField.createTextField
push class:TextField
push r1, "MovieClip"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push index:MovieClip.cacheAsBitmap
push names:MovieClip.cacheAsBitmap..
push class:MovieClip
push r1, "MovieClip"
getMember
push "prototype"
getMember
push 4, "ASSetNativeAccessor"
callFunction
pop
push index:MovieClip.transform
push names:MovieClip.transform
push class:MovieClip
push r1, "MovieClip"
getMember
push "prototype"
getMember
push 4, "ASSetNativeAccessor"
callFunction
pop
push 3
push null
push r1, "MovieClip"
getMember
push "prototype"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
; AsBroadcaster
push r1
push "AsBroadcaster"
function () {
}
setMember
push r1, "AsBroadcaster"
getMember
push "broadcastMessage"
push index:Object.broadcastMessage, class:Object, 2, "ASnative"
callFunction
setMember
push r1, "AsBroadcaster"
getMember
push "addListener"
function2 (listener:r2) preload(this) suppress(arguments, super) {
push r2, 1, r1, "removeListener"
callMethod
pop
push r2, 1, r1, "_listeners"
getMember
push "push"
callMethod
pop
push true
return
}
setMember
push r1, "AsBroadcaster"
getMember
push "removeListener"
function2 (listener:r2) preload(this) suppress(arguments, super) {
push r1, "_listeners"
getMember
storeRegister r3
pop
push 0
storeRegister r4
pop
next:
push r4, r3, "length"
getMember
less2
not
if absent
push r3, r4
getMember
push r2
equals2
if present
push r4
increment
storeRegister r4
pop
jump next
present:
push 1, r4, 2, r3, "splice"
callMethod
pop
push true
return
absent:
push false
return
}
setMember
push r1, "AsBroadcaster"
getMember
push "initialize"
function2 (object:r2) preload(_global) suppress(this, arguments, super) {
push r2, "broadcastMessage", index:Object.broadcastMessage, class:Object, 2, r1, "ASnative"
callMethod
setMember
push r2, "addListener", r1, "AsBroadcaster"
getMember
push "addListener"
getMember
setMember
push r2, "removeListener", r1, "AsBroadcaster"
getMember
push "removeListener"
getMember
setMember
push r2, "_listeners", 0
initArray
setMember
push 131, "broadcastMessage,addListener,removeListener,_listeners", r2, 3, r1, "ASSetPropFlags"
callMethod
pop
}
setMember
push 131
push null
push r1, "AsBroadcaster"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
; The lazy globals: __resolve defines each name of __nameTable on its first read.
push r1, "__nameTable"
push "escape", true
push "unescape", true
push "parseInt", true
push "parseFloat", true
push "trace", true
push "isNaN", true
push "isFinite", true
push "setInterval", true
push "clearInterval", true
push "setTimeout", true
push "clearTimeout", true
push "Math", true
push "Sound", true
push "Date", true
push "XMLNode", true
push "XML", true
push "XMLSocket", true
push "MovieClipLoader", true
push "SharedObject", true
push "System", true
push "Video", true
push "Color", true
push "Key", true
push "ExtendedKey", true
push "ExtendedEvents", true
push "Button", true
push "TextField", true
push "Selection", true
push "LoadVars", true
push "TextFormat", true
push "Stage", true
push "Mouse", true
push "Error", true
push "EvalError", true
push "ReferenceError", true
push "SyntaxError", true
push "TypeError", true
push "URIError", true
push "DataRequest", true
push 39
initObject
setMember
push 7
push "__nameTable"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
push r1
push "__resolve"
function2 (name:r2) preload(_global) {
push "__nameTable"
getVariable
push r2
getMember
not
if unknown
push r2, "escape"
strictEquals
if case_escape
push r2, "unescape"
strictEquals
if case_unescape
push r2, "parseInt"
strictEquals
if case_parseInt
push r2, "parseFloat"
strictEquals
if case_parseFloat
push r2, "trace"
strictEquals
if case_trace
push r2, "isNaN"
strictEquals
if case_isNaN
push r2, "isFinite"
strictEquals
if case_isFinite
push r2, "setInterval"
strictEquals
if case_setInterval
push r2, "clearInterval"
strictEquals
if case_clearInterval
push r2, "setTimeout"
strictEquals
if case_setTimeout
push r2, "clearTimeout"
strictEquals
if case_clearTimeout
push r2, "Math"
strictEquals
if case_Math
push r2, "Sound"
strictEquals
if case_Sound
push r2, "Date"
strictEquals
if case_Date
push r2, "XMLNode"
strictEquals
if case_XMLNode
push r2, "XML"
strictEquals
if case_XML
push r2, "XMLSocket"
strictEquals
if case_XMLSocket
push r2, "MovieClipLoader"
strictEquals
if case_MovieClipLoader
push r2, "SharedObject"
strictEquals
if case_SharedObject
push r2, "System"
strictEquals
if case_System
push r2, "Video"
strictEquals
if case_Video
push r2, "Color"
strictEquals
if case_Color
push r2, "Key"
strictEquals
if case_Key
push r2, "ExtendedKey"
strictEquals
if case_ExtendedKey
push r2, "ExtendedEvents"
strictEquals
if case_ExtendedEvents
push r2, "Button"
strictEquals
if case_Button
push r2, "TextField"
strictEquals
if case_TextField
push r2, "Selection"
strictEquals
if case_Selection
push r2, "LoadVars"
strictEquals
if case_LoadVars
push r2, "TextFormat"
strictEquals
if case_TextFormat
push r2, "Stage"
strictEquals
if case_Stage
push r2, "Mouse"
strictEquals
if case_Mouse
push r2, "Error"
strictEquals
if case_Error
push r2, "EvalError"
strictEquals
if case_EvalError
push r2, "ReferenceError"
strictEquals
if case_ReferenceError
push r2, "SyntaxError"
strictEquals
if case_SyntaxError
push r2, "TypeError"
strictEquals
if case_TypeError
push r2, "URIError"
strictEquals
if case_URIError
push r2, "DataRequest"
strictEquals
if case_DataRequest
unknown:
push undefined
return
case_escape:
push r1
push "escape"
push index:Escape.escape, class:Escape, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 1
push "escape"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_unescape:
push r1
push "unescape"
push index:Escape.unescape, class:Escape, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 1
push "unescape"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_parseInt:
push r1
push "parseInt"
push index:Escape.parseInt, class:Escape, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 1
push "parseInt"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_parseFloat:
push r1
push "parseFloat"
push index:Escape.parseFloat, class:Escape, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 1
push "parseFloat"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_trace:
push r1
push "trace"
push index:Escape.silentTrace, class:Escape, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 1
push "trace"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_isNaN:
push r1
push "isNaN"
push index:Math.isNaN, class:Math, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 1
push "isNaN"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_isFinite:
push r1
push "isFinite"
push index:Math.isFinite, class:Math, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 1
push "isFinite"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_setInterval:
push r1
push "setInterval"
push index:Interval.setInterval, class:Interval, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 129
push "setInterval"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_clearInterval:
push r1
push "clearInterval"
push index:Interval.clearInterval, class:Interval, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 129
push "clearInterval"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_setTimeout:
push r1
push "setTimeout"
push index:Interval.setTimeout, class:Interval, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 1
push "setTimeout"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_clearTimeout:
push r1
push "clearTimeout"
push index:Interval.clearInterval, class:Interval, 2, "ASnative"
callFunction
storeRegister r3
setMember
push 1
push "clearTimeout"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_Math:
push r1
push "Math"
push 0
initObject
storeRegister r3
setMember
push r1, "Math"
getMember
push "E"
push 2.718281828459045
setMember
push r1, "Math"
getMember
push "LN10"
push 2.302585092994046
setMember
push r1, "Math"
getMember
push "LN2"
push 0.6931471805599453
setMember
push r1, "Math"
getMember
push "LOG10E"
push 0.4342944819032518
setMember
push r1, "Math"
getMember
push "LOG2E"
push 1.4426950408889634
setMember
push r1, "Math"
getMember
push "PI"
push 3.141592653589793
setMember
push r1, "Math"
getMember
push "SQRT1_2"
push 0.7071067811865476
setMember
push r1, "Math"
getMember
push "SQRT2"
push 1.4142135623730951
setMember
push 7
push "E,LN10,LN2,LOG10E,LOG2E,PI,SQRT1_2,SQRT2"
push r1, "Math"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
push index:Math.abs
push names:Math.abs..
push class:Math
push r1, "Math"
getMember
push 4, "ASSetNative"
callFunction
pop
push 1
push "Math"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_Sound:
push r1
push "Sound"
push index:Sound.constructor, class:Sound, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push index:Sound.getPan
push names:Sound.getPan..
push class:Sound
push r1, "Sound"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push 1
push "Sound"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_Date:
push r1
push "Date"
push index:Date.constructor, class:Date, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push r1, "Date"
getMember
push "UTC"
push index:Date.UTC, class:Date, 2, "ASnative"
callFunction
setMember
push index:Date.getFullYear
push names:Date.getFullYear..
push class:Date
push r1, "Date"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push index:Date.getUTCFullYear
push names:Date.getUTCFullYear..
push class:Date
push r1, "Date"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "Date"
getMember
push "prototype"
getMember
push "valueOf"
push r1, "Date"
getMember
push "prototype"
getMember
push "getTime"
getMember
setMember
push 1
push "Date"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_XMLNode:
push r1
push "XMLNode"
push index:XMLNode.constructor, class:XMLNode, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push index:XMLNode.cloneNode, names:XMLNode.cloneNode.., class:XMLNode
push r3, "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push 1
push "XMLNode"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_XML:
push r1
push "XML"
push index:XMLNode.documentConstructor, class:XMLNode, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push r3, "prototype", "", 1, 2, r1, "XMLNode"
newMethod
setMember
push index:XMLNode.createElement, names:XMLNode.createElement.., class:XMLNode
push r3, "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push index:XMLSendLoad.load
push names:XMLSendLoad.load..sendAndLoad
push class:XMLSendLoad
push r1, "XML"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "XML"
getMember
push "prototype"
getMember
push "onLoad"
function () {
}
setMember
push r1, "XML"
getMember
push "prototype"
getMember
push "onData"
function2 (src:r2) preload(this) suppress(arguments, super) {
push r2, undefined
equals2
if missing
push r2, 1, r1, "parseXML"
callMethod
pop
push r1, "loaded", true
setMember
push true, 1, r1, "onLoad"
callMethod
pop
push undefined
return
missing:
push false, 1, r1, "onLoad"
callMethod
pop
}
setMember
push r1, "XML"
getMember
push "prototype"
getMember
push "addRequestHeader"
function2 (name:r3, value:r4) preload(this, _global) suppress(arguments, super) {
push r1, "_customHeaders"
getMember
push undefined
strictEquals
not
if made
push r1, "_customHeaders", 0
initArray
setMember
push 131, "_customHeaders", r1, 3, r2, "ASSetPropFlags"
callMethod
pop
made:
push r3
typeOf
push "string"
strictEquals
not
if notPair
push r4
typeOf
push "string"
strictEquals
not
if notPair
push r4, r3, 2, r1, "_customHeaders"
getMember
push "push"
callMethod
pop
push undefined
return
notPair:
push r3, r2, "Array"
getMember
instanceOf
not
if done
push 0
storeRegister r5
pop
next:
push r5, 1
add2
push r3, "length"
getMember
less2
not
if done
push r3, r5, 1
add2
getMember
push r3, r5
getMember
push 2, r1, "addRequestHeader"
callMethod
pop
push r5, 2
add2
storeRegister r5
pop
jump next
done:
}
setMember
push r1, "XML"
getMember
push "prototype"
getMember
push "getBytesLoaded"
function2 () preload(this) suppress(arguments, super) {
push r1, "_bytesLoaded"
getMember
return
}
setMember
push r1, "XML"
getMember
push "prototype"
getMember
push "getBytesTotal"
function2 () preload(this) suppress(arguments, super) {
push r1, "_bytesTotal"
getMember
return
}
setMember
push r1, "XML"
getMember
push "prototype"
getMember
push "contentType"
push "application/x-www-form-urlencoded"
setMember
push 1
push "XML"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_XMLSocket:
push r1
push "XMLSocket"
function () {
}
storeRegister r3
setMember
push index:XMLSocket.connect
push names:XMLSocket.connect..
push class:XMLSocket
push r3, "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "XMLSocket"
getMember
push "prototype"
getMember
push "onData"
function2 (src:r3) preload(this, _global) suppress(arguments, super) {
push r3, 1, r2, "XML"
newMethod
push 1, r1, "onXML"
callMethod
pop
}
setMember
push 1
push "XMLSocket"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_MovieClipLoader:
push r1
push "MovieClipLoader"
push index:MovieClipLoader.constructor, class:MovieClipLoader, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push index:MovieClipLoader.loadClip
push names:MovieClipLoader.loadClip..
push class:MovieClipLoader
push r1, "MovieClipLoader"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r3, "prototype"
getMember
push 1, r1, "AsBroadcaster"
getMember
push "initialize"
callMethod
pop
push 1
push "MovieClipLoader"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_SharedObject:
push r1
push "SharedObject"
function () {
}
storeRegister r3
setMember
push r1, "SharedObject"
getMember
push "getLocal"
function2 (name:r2, localPath:r3, secure:r4) preload(_global) suppress(this, arguments, super) {
push r4, r3, r2, 3
push index:SharedObject.find, class:SharedObject, 2, r1, "ASnative"
callMethod
push undefined
callMethod
storeRegister r5
typeOf
push "object"
strictEquals
not
if make
push r5
return
make:
push 0, r1, "SharedObject"
newMethod
storeRegister r5
pop
push r4, r3, r2, r5, 4
push index:SharedObject.create, class:SharedObject, 2, r1, "ASnative"
callMethod
push undefined
callMethod
not
if failed
push r5
return
failed:
push null
return
}
setMember
push index:SharedObject.getMaxSize
push names:SharedObject.getMaxSize..
push class:SharedObject
push r3
push 4, "ASSetNative"
callFunction
pop
push index:SharedObject.flush
push names:SharedObject.flush..
push class:SharedObject
push r3, "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push 129
push "SharedObject"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_System:
push r1
push "System"
push 0
initObject
storeRegister r3
setMember
push r1, "System"
getMember
push "capabilities"
push 0
initObject
setMember
push r1, "System"
getMember
push "capabilities"
getMember
push "Query"
push 0, class:SystemCapabilities, 2, "ASnative"
callFunction
setMember
push r1, "System"
getMember
push "security"
push 0
initObject
setMember
push index:SecuritySandbox.allowDomain
push names:SecuritySandbox.allowDomain..
push class:SecuritySandbox
push r1, "System"
getMember
push "security"
getMember
push 4, "ASSetNative"
callFunction
pop
push null
push index:SecuritySandbox.sandboxType, class:SecuritySandbox, 2, "ASnative"
callFunction
push "sandboxType"
push r1, "System"
getMember
push "security"
getMember
push 4
push r1, "Object"
getMember
push "prototype"
getMember
push "addProperty"
getMember
push "call"
callMethod
pop
push 0
push r1, "System"
getMember
push "capabilities"
getMember
push "Query"
callMethod
pop
push r1, "System"
getMember
push "capabilities"
getMember
push "Query"
delete
pop
push 129
push "System"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_Video:
push r1
push "Video"
push index:Video.constructor, class:Video, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push index:Video.play
push names:Video.play..
push class:Video
push r1, "Video"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push index:Video.width
push names:Video.width..
push class:Video
push r1, "Video"
getMember
push "prototype"
getMember
push 4, "ASSetNativeAccessor"
callFunction
pop
push 1
push "Video"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_Color:
push r1
push "Color"
function2 (target:r3) preload(this, _global) suppress(arguments, super) {
push r1, "target", r3
setMember
push 7, null, r1, 3, r2, "ASSetPropFlags"
callMethod
pop
}
storeRegister r3
setMember
push index:Color.setRGB
push names:Color.setRGB..
push class:Color
push r1, "Color"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push 1
push "Color"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_Key:
push r1
push "Key"
push 0
initObject
storeRegister r3
setMember
push index:Key.getAscii
push names:Key.getAscii..
push class:Key
push r1, "Key"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "Key"
getMember
push "BACKSPACE"
push 8
setMember
push r1, "Key"
getMember
push "TAB"
push 9
setMember
push r1, "Key"
getMember
push "ENTER"
push 13
setMember
push r1, "Key"
getMember
push "SHIFT"
push 16
setMember
push r1, "Key"
getMember
push "CONTROL"
push 17
setMember
push r1, "Key"
getMember
push "ALT"
push 18
setMember
push r1, "Key"
getMember
push "CAPSLOCK"
push 20
setMember
push r1, "Key"
getMember
push "ESCAPE"
push 27
setMember
push r1, "Key"
getMember
push "SPACE"
push 32
setMember
push r1, "Key"
getMember
push "PGUP"
push 33
setMember
push r1, "Key"
getMember
push "PGDN"
push 34
setMember
push r1, "Key"
getMember
push "END"
push 35
setMember
push r1, "Key"
getMember
push "HOME"
push 36
setMember
push r1, "Key"
getMember
push "LEFT"
push 37
setMember
push r1, "Key"
getMember
push "UP"
push 38
setMember
push r1, "Key"
getMember
push "RIGHT"
push 39
setMember
push r1, "Key"
getMember
push "DOWN"
push 40
setMember
push r1, "Key"
getMember
push "INSERT"
push 45
setMember
push r1, "Key"
getMember
push "DELETEKEY"
push 46
setMember
push r1, "Key"
getMember
push "POWER"
push 16777216
setMember
push r1, "Key"
getMember
push "VOLUME_UP"
push 16777217
setMember
push r1, "Key"
getMember
push "VOLUME_DOWN"
push 16777218
setMember
push r1, "Key"
getMember
push "VOLUME_MUTE"
push 16777219
setMember
push r1, "Key"
getMember
push "CHANNEL_UP"
push 16777220
setMember
push r1, "Key"
getMember
push "CHANNEL_DOWN"
push 16777221
setMember
push r1, "Key"
getMember
push "RECORD"
push 16777222
setMember
push r1, "Key"
getMember
push "PLAY"
push 16777223
setMember
push r1, "Key"
getMember
push "PAUSE"
push 16777224
setMember
push r1, "Key"
getMember
push "STOP"
push 16777225
setMember
push r1, "Key"
getMember
push "FAST_FORWARD"
push 16777226
setMember
push r1, "Key"
getMember
push "REWIND"
push 16777227
setMember
push r1, "Key"
getMember
push "SKIP_FORWARD"
push 16777228
setMember
push r1, "Key"
getMember
push "SKIP_BACKWARD"
push 16777229
setMember
push r1, "Key"
getMember
push "NEXT"
push 16777230
setMember
push r1, "Key"
getMember
push "PREVIOUS"
push 16777231
setMember
push r1, "Key"
getMember
push "LIVE"
push 16777232
setMember
push r1, "Key"
getMember
push "LAST"
push 16777233
setMember
push r1, "Key"
getMember
push "MENU"
push 16777234
setMember
push r1, "Key"
getMember
push "INFO"
push 16777235
setMember
push r1, "Key"
getMember
push "GUIDE"
push 16777236
setMember
push r1, "Key"
getMember
push "EXIT"
push 16777237
setMember
push r1, "Key"
getMember
push "BACK"
push 16777238
setMember
push r1, "Key"
getMember
push "AUDIO"
push 16777239
setMember
push r1, "Key"
getMember
push "SUBTITLE"
push 16777240
setMember
push r1, "Key"
getMember
push "DVR"
push 16777241
setMember
push r1, "Key"
getMember
push "VOD"
push 16777242
setMember
push r1, "Key"
getMember
push "INPUT"
push 16777243
setMember
push r1, "Key"
getMember
push "SETUP"
push 16777244
setMember
push r1, "Key"
getMember
push "HELP"
push 16777245
setMember
push r1, "Key"
getMember
push "MASTER_SHELL"
push 16777246
setMember
push r1, "Key"
getMember
push "RED"
push 16777247
setMember
push r1, "Key"
getMember
push "GREEN"
push 16777248
setMember
push r1, "Key"
getMember
push "YELLOW"
push 16777249
setMember
push r1, "Key"
getMember
push "BLUE"
push 16777250
setMember
push r1, "Key"
getMember
push "SOFT1"
push "soft1"
setMember
push r1, "Key"
getMember
push "SOFT2"
push "soft2"
setMember
push r1, "Key"
getMember
push "SOFT3"
push "soft3"
setMember
push r1, "Key"
getMember
push "SOFT4"
push "soft4"
setMember
push r1, "Key"
getMember
push "SOFT5"
push "soft5"
setMember
push r1, "Key"
getMember
push "SOFT6"
push "soft6"
setMember
push r1, "Key"
getMember
push "SOFT7"
push "soft7"
setMember
push r1, "Key"
getMember
push "SOFT8"
push "soft8"
setMember
push r1, "Key"
getMember
push "SOFT9"
push "soft9"
setMember
push r1, "Key"
getMember
push "SOFT10"
push "soft10"
setMember
push r1, "Key"
getMember
push "SOFT11"
push "soft11"
setMember
push r1, "Key"
getMember
push "SOFT12"
push "soft12"
setMember
push r1, "Key"
getMember
push "VOLUMEUP"
push "volumeup"
setMember
push r1, "Key"
getMember
push "VOLUMEDOWN"
push "volumedown"
setMember
push r1, "Key"
getMember
push "SEND"
push "send"
setMember
push r1, "Key"
getMember
push "ENDCALL"
push "endcall"
setMember
push r1, "Key"
getMember
push "CAMERA"
push "camera"
setMember
push r1, "Key"
getMember
push "EDIT"
push "edit"
setMember
push r1, "Key"
getMember
push "CLEAR"
push "clear"
setMember
push r3, 1, r1, "AsBroadcaster"
getMember
push "initialize"
callMethod
pop
push 1
push "Key"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_ExtendedKey:
push r1
push "ExtendedKey"
push r1, "Key"
getMember
storeRegister r3
setMember
push 1
push "ExtendedKey"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_ExtendedEvents:
push r1
push "ExtendedEvents"
push 0
initObject
storeRegister r3
setMember
push r3, "dispatch", 256, 2400, 2, "ASnative"
callFunction
setMember
push 0, r3, "dispatch"
callMethod
pop
push r3, "dispatch"
delete
pop
push r3, "__resolve"
function2 (name:r3) preload(_global) suppress(this, arguments, super) {
push r1, "ExtendedEvents"
getMember
storeRegister r2
pop
push r2, r3, 0
initObject
storeRegister r4
setMember
push r2, "dispatch", 0, 2400, 2, r1, "ASnative"
callMethod
setMember
push r3, 1, r2, "dispatch"
callMethod
pop
push r2, "dispatch"
delete
pop
push r4
return
}
setMember
push 7, null, r3, 3, "ASSetPropFlags"
callFunction
pop
push 1
push "ExtendedEvents"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_Button:
push r1
push "Button"
push index:Button.constructor, class:Button, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push index:Button.getDepth
push names:Button.getDepth
push class:Button
push r1, "Button"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "Button"
getMember
push "prototype"
getMember
push "useHandCursor"
push true
setMember
push r1, "Button"
getMember
push "prototype"
getMember
push "enabled"
push true
setMember
push 129
push "Button"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_TextField:
push r1
push "TextField"
push index:TextField.constructor, class:TextField, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push r3, "prototype"
getMember
push 1, r1, "AsBroadcaster"
getMember
push "initialize"
callMethod
pop
; the field methods and the static font list
push index:TextField.getTextFormat
push names:TextField.getTextFormat..
push class:TextField
push r3, "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push index:TextField.getFontList
push names:TextField.getFontList
push class:TextField
push r3
push 4, "ASSetNative"
callFunction
pop
push 129
push "TextField"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_Selection:
push r1
push "Selection"
push 0
initObject
storeRegister r3
setMember
push index:Selection.getBeginIndex
push names:Selection.getBeginIndex..
push class:Selection
push r1, "Selection"
getMember
push 4, "ASSetNative"
callFunction
pop
push r3, 1, r1, "AsBroadcaster"
getMember
push "initialize"
callMethod
pop
push 1
push "Selection"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_LoadVars:
push r1
push "LoadVars"
push index:XMLNode.constructorHook, class:XMLNode, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push index:XMLSendLoad.load
push names:XMLSendLoad.load..
push class:XMLSendLoad
push r1, "LoadVars"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "LoadVars"
getMember
push "prototype"
getMember
push "contentType"
push "application/x-www-form-urlencoded"
setMember
push r1, "LoadVars"
getMember
push "prototype"
getMember
push "onLoad"
function () {
}
setMember
push r1, "LoadVars"
getMember
push "prototype"
getMember
push "onData"
function2 (src:r2) preload(this) suppress(arguments, super) {
push r2, undefined
equals2
if missing
push r2, 1, r1, "decode"
callMethod
pop
push r1, "loaded", true
setMember
push true, 1, r1, "onLoad"
callMethod
pop
push undefined
return
missing:
push false, 1, r1, "onLoad"
callMethod
pop
}
setMember
push r1, "LoadVars"
getMember
push "prototype"
getMember
push "addRequestHeader"
function2 (name:r3, value:r4) preload(this, _global) suppress(arguments, super) {
push r1, "_customHeaders"
getMember
push undefined
strictEquals
not
if made
push r1, "_customHeaders", 0
initArray
setMember
push 131, "_customHeaders", r1, 3, r2, "ASSetPropFlags"
callMethod
pop
made:
push r3
typeOf
push "string"
strictEquals
not
if notPair
push r4
typeOf
push "string"
strictEquals
not
if notPair
push r4, r3, 2, r1, "_customHeaders"
getMember
push "push"
callMethod
pop
push undefined
return
notPair:
push r3, r2, "Array"
getMember
instanceOf
not
if done
push 0
storeRegister r5
pop
next:
push r5, 1
add2
push r3, "length"
getMember
less2
not
if done
push r3, r5, 1
add2
getMember
push r3, r5
getMember
push 2, r1, "addRequestHeader"
callMethod
pop
push r5, 2
add2
storeRegister r5
pop
jump next
done:
}
setMember
push r1, "LoadVars"
getMember
push "prototype"
getMember
push "getBytesLoaded"
function2 () preload(this) suppress(arguments, super) {
push r1, "_bytesLoaded"
getMember
return
}
setMember
push r1, "LoadVars"
getMember
push "prototype"
getMember
push "getBytesTotal"
function2 () preload(this) suppress(arguments, super) {
push r1, "_bytesTotal"
getMember
return
}
setMember
push r1, "LoadVars"
getMember
push "prototype"
getMember
push "toString"
function2 () preload(this, _global) suppress(arguments, super) {
push 0
initArray
storeRegister r3
pop
push r1
enumerate2
next:
storeRegister r4
push null
strictEquals
if done
push r4, 1, r2, "escape"
callMethod
push "="
add2
push r1, r4
getMember
push 1, r2, "escape"
callMethod
add2
push 1, r3, "push"
callMethod
pop
jump next
done:
push "&", 1, r3, "join"
callMethod
return
}
setMember
push 131
push null
push r3, "prototype"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
push 129
push "LoadVars"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_TextFormat:
push r1
push "TextFormat"
push 0, class:TextFormat, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push 129
push "TextFormat"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_Stage:
push r1
push "Stage"
push 0
initObject
storeRegister r3
setMember
push r1, "Stage"
getMember
push "scaleMode"
push 0
setMember
push r1, "Stage"
getMember
push "align"
push ""
setMember
push r1, "Stage"
getMember
push "width"
push 0
setMember
push r1, "Stage"
getMember
push "height"
push 0
setMember
push r1, "Stage"
getMember
push "displayState"
push "normal"
setMember
push index:Stage.scaleMode
push names:Stage.scaleMode..
push class:Stage
push r1, "Stage"
getMember
push 4, "ASSetNativeAccessor"
callFunction
pop
push index:Stage.displayState
push names:Stage.displayState
push class:Stage
push r1, "Stage"
getMember
push 4, "ASSetNativeAccessor"
callFunction
pop
push r3, 1, r1, "AsBroadcaster"
getMember
push "initialize"
callMethod
pop
push 129
push "Stage"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
case_Mouse:
push r1
push "Mouse"
push 0
initObject
storeRegister r3
setMember
push r1, "System"
getMember
push "capabilities"
getMember
storeRegister r4
push "hasMouse"
getMember
if pointing
push r4, "hasStylus"
getMember
not
if pointless
pointing:
push r3, 1, r1, "AsBroadcaster"
getMember
push "initialize"
callMethod
pop
pointless:
push 1
push "Mouse"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
; One case makes Error and, through AsSetupError, the five classes derived from it.
case_Error:
case_EvalError:
case_ReferenceError:
case_SyntaxError:
case_TypeError:
case_URIError:
push r1, "Error"
function2 (message:r2) preload(this) suppress(arguments, super) {
push r2, undefined
strictEquals
if noMessage
push r1, "message", r2
setMember
noMessage:
}
setMember
push r1, "Error"
getMember
push "prototype"
getMember
storeRegister r4
pop
push r4, "message", "Error"
setMember
push r4, "name", "Error"
setMember
push r4, "toString"
function2 () preload(this) suppress(arguments, super) {
push r1, "message"
getMember
return
}
setMember
push 1
push "Error"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
; AsSetupError, called once with the names of the derived classes.
push "EvalError,ReferenceError,SyntaxError,TypeError,URIError", 1
function2 (names:r2) preload(_global) suppress(this, arguments, super) {
push ""
storeRegister r3
pop
push 1
storeRegister r4
pop
push r2
mbStringLength
storeRegister r5
pop
push false
storeRegister r7
pop
next:
push r4, r5
greater
not
if inside
push true
storeRegister r7
pop
jump make
inside:
push r2, r4, 1
mbStringExtract
storeRegister r6
push ","
strictEquals
if make
push r3, r6
add2
storeRegister r3
pop
jump advance
make:
push r1, r3
function2 (message:r2) preload(this) suppress(arguments, super) {
push r1, "message", r2
setMember
}
storeRegister r8
setMember
push r8, "prototype", 0, r1, "Error"
newMethod
storeRegister r9
setMember
push r9, "name", r3
setMember
push r9, "message", r3
setMember
push 1, r3, r1, 3, r1, "ASSetPropFlags"
callMethod
pop
push ""
storeRegister r3
pop
push r7
if finished
advance:
push r4
increment
storeRegister r4
pop
jump next
finished:
}
push undefined
callMethod
pop
push r1, r2
getMember
storeRegister r3
pop
jump found
case_DataRequest:
push r1
push "DataRequest"
push 0, 402, 2, "ASconstructor"
callFunction
storeRegister r3
setMember
push 1
push "DataRequest"
push r1
push 3, "ASSetPropFlags"
callFunction
pop
jump found
found:
push r3
return
}
setMember
; TextField.StyleSheet
push r1, "TextField"
getMember
push "StyleSheet"
push index:StyleSheet.constructor, class:StyleSheet, 2, "ASconstructor"
callFunction
setMember
push index:StyleSheet.update
push names:StyleSheet.update..
push class:StyleSheet
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push "_copy"
function2 (o:r2) suppress(this, arguments, super) {
push r2
typeOf
push "object"
strictEquals
if isObject
push null
return
isObject:
push 0
initObject
storeRegister r3
pop
push r2
enumerate2
next:
storeRegister r4
push null
strictEquals
if done
push r3, r4, r2, r4
getMember
setMember
jump next
done:
push r3
return
}
setMember
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push "getStyle"
function2 (name:r2) preload(this) suppress(arguments, super) {
push r1, "_css"
getMember
push r2
getMember
push 1, r1, "_copy"
callMethod
return
}
setMember
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push "setStyle"
function2 (name:r2, style:r3) preload(this) suppress(arguments, super) {
push r1, "_css"
getMember
push undefined
equals2
not
if haveCss
push r1, "_css", 0
initObject
setMember
haveCss:
push r3
typeOf
storeRegister r4
push "object"
strictEquals
if store
push r4, "null"
strictEquals
if store
push r4, "undefined"
strictEquals
if store
push undefined
return
store:
push r1, "_css"
getMember
push r2
push r3, 1, r1, "_copy"
callMethod
setMember
push r2, 1, r1, "doTransform"
callMethod
pop
push 0, r1, "update"
callMethod
pop
}
setMember
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push "clear"
function2 () preload(this) suppress(arguments, super) {
push r1, "_css", 0
initObject
setMember
push r1, "_styles", 0
initObject
setMember
push 0, r1, "update"
callMethod
pop
}
setMember
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push "getStyleNames"
function2 () preload(this) suppress(arguments, super) {
push 0
initArray
storeRegister r2
pop
push 0
storeRegister r3
pop
push r1, "_css"
getMember
enumerate2
next:
storeRegister r4
push null
strictEquals
if done
push r2, r3, r4
setMember
push r3
increment
storeRegister r3
pop
jump next
done:
push r2
return
}
setMember
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push "doTransform"
function2 (name:r2) preload(this) suppress(arguments, super) {
push r1, "_styles"
getMember
push undefined
equals2
not
if haveStyles
push r1, "_styles", 0
initObject
setMember
haveStyles:
push r1, "_styles"
getMember
push r2
push r1, "_css"
getMember
push r2
getMember
push 1, r1, "transform"
callMethod
setMember
}
setMember
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push "transform"
function2 (style:r3) preload(this, _global) suppress(arguments, super) {
push r3, null
equals2
not
if format
push null
return
format:
push 0, r2, "TextFormat"
newMethod
storeRegister r4
pop
push r3, "textAlign"
getMember
storeRegister r5
pop
push r5, undefined
equals2
if noAlign
push r5, ""
strictEquals
if noAlign
push r4, "align", r5
setMember
noAlign:
push r3, "fontSize"
getMember
storeRegister r5
pop
push r5, undefined
equals2
if noSize
push r5, ""
strictEquals
if noSize
push r5, 1, r2, "parseInt"
callMethod
storeRegister r6
pop
push r6, 0
greater
not
if noSize
push r4, "size", r6
setMember
noSize:
push r3, "textDecoration"
getMember
storeRegister r5
pop
push r5, undefined
equals2
if noDecoration
push r5, ""
strictEquals
if noDecoration
push r5, "none"
strictEquals
not
if noDecoration_0
push r4, "underline", false
setMember
noDecoration_0:
push r5, "underline"
strictEquals
not
if noDecoration_1
push r4, "underline", true
setMember
noDecoration_1:
noDecoration:
push r3, "marginLeft"
getMember
storeRegister r5
pop
push r5, undefined
equals2
if noLeft
push r5, ""
strictEquals
if noLeft
push r5, 1, r2, "parseInt"
callMethod
storeRegister r6
pop
push r4, "leftMargin", r6
setMember
noLeft:
push r3, "marginRight"
getMember
storeRegister r5
pop
push r5, undefined
equals2
if noRight
push r5, ""
strictEquals
if noRight
push r5, 1, r2, "parseInt"
callMethod
storeRegister r6
pop
push r4, "rightMargin", r6
setMember
noRight:
push r3, "fontFamily"
getMember
storeRegister r5
pop
push r5, undefined
equals2
if noFont
push r5, ""
strictEquals
if noFont
push r5, 1, r1, "parseCSSFontFamily"
callMethod
storeRegister r6
pop
push r4, "font", r6
setMember
noFont:
push r4, "display", r3, "display"
getMember
setMember
push r3, "fontWeight"
getMember
storeRegister r5
pop
push r5, undefined
equals2
if noWeight
push r5, ""
strictEquals
if noWeight
push r5, "bold"
strictEquals
not
if noWeight_0
push r4, "bold", true
setMember
noWeight_0:
push r5, "normal"
strictEquals
not
if noWeight_1
push r4, "bold", false
setMember
noWeight_1:
noWeight:
push r3, "fontStyle"
getMember
storeRegister r5
pop
push r5, undefined
equals2
if noStyle
push r5, ""
strictEquals
if noStyle
push r5, "italic"
strictEquals
not
if noStyle_0
push r4, "italic", true
setMember
noStyle_0:
noStyle:
push r3, "textIndent"
getMember
storeRegister r5
pop
push r5, undefined
equals2
if noIndent
push r5, ""
strictEquals
if noIndent
push r5, 1, r2, "parseInt"
callMethod
storeRegister r6
pop
push r4, "indent", r6
setMember
noIndent:
push r3, "color"
getMember
storeRegister r5
pop
push r5, undefined
equals2
if noColor
push r5, ""
strictEquals
if noColor
push r5, 1, r1, "parseColor"
callMethod
storeRegister r6
push null
strictEquals
if noColor
push r4, "color", r6
setMember
noColor:
push r4
return
}
setMember
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push "parseCSS"
function2 (text:r2) preload(this) suppress(arguments, super) {
push r2, 1, r1, "parseCSSInternal"
callMethod
storeRegister r3
typeOf
push "null"
strictEquals
not
if parsed
push false
return
parsed:
push r1, "_css"
getMember
push undefined
equals2
not
if haveCss
push r1, "_css", 0
initObject
setMember
haveCss:
push r3
enumerate2
next:
storeRegister r4
push null
strictEquals
if done
push r1, "_css"
getMember
push r4
push r3, r4
getMember
push 1, r1, "_copy"
callMethod
setMember
push r4, 1, r1, "doTransform"
callMethod
pop
jump next
done:
push 0, r1, "update"
callMethod
pop
push true
return
}
setMember
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push "onLoad"
function () {
}
setMember
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push "onData"
function2 (src:r2) preload(this) suppress(arguments, super) {
push r2, undefined
equals2
if missing
push r2, 1, r1, "parse"
callMethod
storeRegister r3
pop
push r1, "loaded", r3
setMember
push r3, 1, r1, "onLoad"
callMethod
pop
push undefined
return
missing:
push false, 1, r1, "onLoad"
callMethod
pop
}
setMember
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
storeRegister r2
push "parse", r2, "parseCSS"
getMember
setMember
push index:XMLSendLoad.load
push names:XMLSendLoad.load
push class:XMLSendLoad
push r1, "TextField"
getMember
push "StyleSheet"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push 1027
push null
push r2
push 3, "ASSetPropFlags"
callFunction
pop
push 1027
push "StyleSheet"
push r1, "TextField"
getMember
push 3, "ASSetPropFlags"
callFunction
pop
; LocalConnection
push r1
push "LocalConnection"
function () {
}
setMember
push index:LocalConnection.connect
push names:LocalConnection.connect..
push class:LocalConnection
push r1, "LocalConnection"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
; The package object
push r1
push "glint"
push 0
initObject
setMember
end
