; The geometry library: glint.display and glint.geom.
push "_global"
getVariable
storeRegister r1
pop
push r1, "glint"
getMember
push "display"
push 0
initObject
setMember
push r1, "glint"
getMember
push "display"
getMember
push "BitmapData"
push 0, 1100, 2, "ASconstructor"
callFunction
setMember
push r1, "glint"
getMember
push "geom"
push 0
initObject
setMember
push r1, "glint"
getMember
push "geom"
getMember
push "Transform"
push 0, 1106, 2, "ASconstructor"
callFunction
setMember
push 101
push "8matrix,8concatenatedMatrix,8colorTransform,8concatenatedColorTransform,8pixelBounds"
push 1106
push r1, "glint"
getMember
push "geom"
getMember
push "Transform"
getMember
push "prototype"
getMember
push 4, "ASSetNativeAccessor"
callFunction
pop
push r1, "glint"
getMember
push "geom"
getMember
push "ColorTransform"
push 0, 1105, 2, "ASconstructor"
callFunction
setMember
push 101
push "8alphaMultiplier,8redMultiplier,8greenMultiplier,8blueMultiplier,8alphaOffset,8redOffset,8greenOffset,8blueOffset,8rgb"
push 1105
push r1, "glint"
getMember
push "geom"
getMember
push "ColorTransform"
getMember
push "prototype"
getMember
push 4, "ASSetNativeAccessor"
callFunction
pop
push 1
push "concat"
push 1105
push r1, "glint"
getMember
push "geom"
getMember
push "ColorTransform"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push r1, "glint"
getMember
push "geom"
getMember
push "ColorTransform"
getMember
push "prototype"
getMember
push "toString"
function () {
}
setMember
push r1, "glint"
getMember
push "geom"
getMember
push "Matrix"
function () {
}
setMember
push r1, "glint"
getMember
push "geom"
getMember
push "Matrix"
getMember
push "prototype"
getMember
push "clone"
function () {
}
setMember
push r1, "glint"
getMember
push "geom"
getMember
push "Matrix"
getMember
push "prototype"
getMember
push "toString"
function () {
}
setMember
push r1, "glint"
getMember
push "geom"
getMember
push "Point"
function () {
}
setMember
push r1, "glint"
getMember
push "geom"
getMember
push "Point"
getMember
push "prototype"
getMember
push "clone"
function () {
}
setMember
push r1, "glint"
getMember
push "geom"
getMember
push "Point"
getMember
push "prototype"
getMember
push "toString"
function () {
}
setMember
push r1, "glint"
getMember
push "geom"
getMember
push "Rectangle"
function () {
}
setMember
push r1, "glint"
getMember
push "geom"
getMember
push "Rectangle"
getMember
push "prototype"
getMember
push "clone"
function () {
}
setMember
push r1, "glint"
getMember
push "geom"
getMember
push "Rectangle"
getMember
push "prototype"
getMember
push "toString"
function () {
}
setMember
end
