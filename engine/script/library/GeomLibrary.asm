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
push index:BitmapData.constructor, class:BitmapData, 2, "ASconstructor"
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
push index:Transform.constructor, class:Transform, 2, "ASconstructor"
callFunction
setMember
push index:Transform.matrix
push names:Transform.matrix..
push class:Transform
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
push index:ColorTransform.constructor, class:ColorTransform, 2, "ASconstructor"
callFunction
setMember
push index:ColorTransform.alphaMultiplier
push names:ColorTransform.alphaMultiplier..
push class:ColorTransform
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
push index:ColorTransform.concat
push names:ColorTransform.concat
push class:ColorTransform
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
; BitmapData: methods from index 1, accessors from 100 (getter, setter) and loadBitmap.
push index:BitmapData.getPixel
push names:BitmapData.getPixel..
push class:BitmapData
push r1, "glint"
getMember
push "display"
getMember
push "BitmapData"
getMember
push "prototype"
getMember
push 4, "ASSetNative"
callFunction
pop
push index:BitmapData.width
push names:BitmapData.width..
push class:BitmapData
push r1, "glint"
getMember
push "display"
getMember
push "BitmapData"
getMember
push "prototype"
getMember
push 4, "ASSetNativeAccessor"
callFunction
pop
push r1, "glint"
getMember
push "display"
getMember
push "BitmapData"
getMember
push "loadBitmap"
push index:BitmapData.loadBitmap, class:BitmapData, 2, "ASnative"
callFunction
setMember
push r1, "glint"
getMember
push "display"
getMember
push "BitmapData"
getMember
push "RED_CHANNEL", 1
setMember
push r1, "glint"
getMember
push "display"
getMember
push "BitmapData"
getMember
push "GREEN_CHANNEL", 2
setMember
push r1, "glint"
getMember
push "display"
getMember
push "BitmapData"
getMember
push "BLUE_CHANNEL", 4
setMember
push r1, "glint"
getMember
push "display"
getMember
push "BitmapData"
getMember
push "ALPHA_CHANNEL", 8
setMember
; The script-written classes; r2 holds glint.geom and r3 the addProperty of Object.prototype,
; called on each prototype through call whatever the prototype inherits.
push r1, "Object"
getMember
push "prototype"
getMember
push "addProperty"
getMember
storeRegister r3
pop
push r1, "glint"
getMember
push "geom"
getMember
storeRegister r2
pop
push r2, "ColorTransform"
getMember
push "prototype"
getMember
push "toString"
function2 () preload(this, arguments, _global) suppress(super) {
push "(redMultiplier="
push r1
push "redMultiplier"
getMember
add2
push ", greenMultiplier="
add2
push r1
push "greenMultiplier"
getMember
add2
push ", blueMultiplier="
add2
push r1
push "blueMultiplier"
getMember
add2
push ", alphaMultiplier="
add2
push r1
push "alphaMultiplier"
getMember
add2
push ", redOffset="
add2
push r1
push "redOffset"
getMember
add2
push ", greenOffset="
add2
push r1
push "greenOffset"
getMember
add2
push ", blueOffset="
add2
push r1
push "blueOffset"
getMember
add2
push ", alphaOffset="
add2
push r1
push "alphaOffset"
getMember
add2
push ")"
add2
return
}
setMember
; Matrix: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
push r2, "Matrix"
function2 (a:r4, b:r5, c:r6, d:r7, tx:r8, ty:r9) preload(this, arguments, _global) suppress(super) {
push r2
push "length"
getMember
push 0
equals2
not
if given
push 0
push r1
push "identity"
callMethod
pop
push undefined
return
given:
push r1
push "a"
push r4
setMember
push r1
push "b"
push r5
setMember
push r1
push "c"
push r6
setMember
push r1
push "d"
push r7
setMember
push r1
push "tx"
push r8
setMember
push r1
push "ty"
push r9
setMember
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "identity"
function2 () preload(this, arguments, _global) suppress(super) {
push r1
push "a"
push 1
setMember
push r1
push "b"
push 0
setMember
push r1
push "c"
push 0
setMember
push r1
push "d"
push 1
setMember
push r1
push "tx"
push 0
setMember
push r1
push "ty"
push 0
setMember
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "clone"
function2 () preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "ty"
getMember
push r1
push "tx"
getMember
push r1
push "d"
getMember
push r1
push "c"
getMember
push r1
push "b"
getMember
push r1
push "a"
getMember
push 6, r10, "Matrix"
newMethod
return
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "concat"
function2 (m:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "a"
getMember
push r4
push "a"
getMember
multiply
storeRegister r12
pop
push r1
push "d"
getMember
push r4
push "d"
getMember
multiply
storeRegister r15
pop
push 0
storeRegister r13
pop
push 0
storeRegister r14
pop
push r1
push "tx"
getMember
push r4
push "a"
getMember
multiply
push r4
push "tx"
getMember
add2
storeRegister r16
pop
push r1
push "ty"
getMember
push r4
push "d"
getMember
multiply
push r4
push "ty"
getMember
add2
storeRegister r17
pop
push r1
push "b"
getMember
push 0
equals2
not
if skewed
push r1
push "c"
getMember
push 0
equals2
not
if skewed
push r4
push "b"
getMember
push 0
equals2
not
if skewed
push r4
push "c"
getMember
push 0
equals2
not
if skewed
jump store
skewed:
push r12
push r1
push "b"
getMember
push r4
push "c"
getMember
multiply
add2
storeRegister r12
pop
push r15
push r1
push "c"
getMember
push r4
push "b"
getMember
multiply
add2
storeRegister r15
pop
push r13
push r1
push "a"
getMember
push r4
push "b"
getMember
multiply
push r1
push "b"
getMember
push r4
push "d"
getMember
multiply
add2
add2
storeRegister r13
pop
push r14
push r1
push "c"
getMember
push r4
push "a"
getMember
multiply
push r1
push "d"
getMember
push r4
push "c"
getMember
multiply
add2
add2
storeRegister r14
pop
push r16
push r1
push "ty"
getMember
push r4
push "c"
getMember
multiply
add2
storeRegister r16
pop
push r17
push r1
push "tx"
getMember
push r4
push "b"
getMember
multiply
add2
storeRegister r17
pop
store:
push r1
push "a"
push r12
setMember
push r1
push "b"
push r13
setMember
push r1
push "c"
push r14
setMember
push r1
push "d"
push r15
setMember
push r1
push "tx"
push r16
setMember
push r1
push "ty"
push r17
setMember
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "invert"
function2 () preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "b"
getMember
push 0
equals2
not
if general
push r1
push "c"
getMember
push 0
equals2
not
if general
push r1
push "a"
push 1
push r1
push "a"
getMember
divide
setMember
push r1
push "d"
push 1
push r1
push "d"
getMember
divide
setMember
push r1
push "b"
push 0
setMember
push r1
push "c"
push 0
setMember
push r1
push "tx"
push r1
push "a"
getMember
push -1
multiply
push r1
push "tx"
getMember
multiply
setMember
push r1
push "ty"
push r1
push "d"
getMember
push -1
multiply
push r1
push "ty"
getMember
multiply
setMember
push undefined
return
general:
push r1
push "a"
getMember
push r1
push "d"
getMember
multiply
push r1
push "b"
getMember
push r1
push "c"
getMember
multiply
subtract
storeRegister r12
pop
push r12
push 0
equals2
not
if regular
push 0
push r1
push "identity"
callMethod
pop
push undefined
return
regular:
push 1
push r12
divide
storeRegister r13
pop
push r1
push "d"
getMember
push r13
multiply
storeRegister r14
pop
push r1
push "b"
getMember
push -1
multiply
push r13
multiply
storeRegister r15
pop
push r1
push "c"
getMember
push -1
multiply
push r13
multiply
storeRegister r16
pop
push r1
push "a"
getMember
push r13
multiply
storeRegister r17
pop
push r1
push "a"
push r14
setMember
push r1
push "b"
push r15
setMember
push r1
push "c"
push r16
setMember
push r1
push "d"
push r17
setMember
push r1
push "ty"
getMember
push r1
push "tx"
getMember
push 2, r10, "Point"
newMethod
push 1
push r1
push "deltaTransformPoint"
callMethod
storeRegister r18
pop
push r1
push "tx"
push r18
push "x"
getMember
push -1
multiply
setMember
push r1
push "ty"
push r18
push "y"
getMember
push -1
multiply
setMember
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "createBox"
function2 (scaleX:r4, scaleY:r5, rotation:r6, x:r7, y:r8) preload(this, arguments, _global) suppress(super) {
push r2
push "length"
getMember
push 2
greater
not
if __skip0
jump has_rotation
__skip0:
push 0
storeRegister r6
pop
has_rotation:
push r2
push "length"
getMember
push 3
greater
not
if __skip4
jump has_x
__skip4:
push 0
storeRegister r7
pop
has_x:
push r2
push "length"
getMember
push 4
greater
not
if __skip8
jump has_y
__skip8:
push 0
storeRegister r8
pop
has_y:
push 0
push r1
push "identity"
callMethod
pop
push r6
push 1
push r1
push "rotate"
callMethod
pop
push r5
push r4
push 2
push r1
push "scale"
callMethod
pop
push r1
push "tx"
push r7
setMember
push r1
push "ty"
push r8
setMember
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "rotate"
function2 (angle:r4) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r3, "Math"
getMember
storeRegister r11
pop
push r4
push 1
push r11
push "cos"
callMethod
storeRegister r12
pop
push r4
push 1
push r11
push "sin"
callMethod
storeRegister r13
pop
push 0
push 0
push r12
push r13
push -1
multiply
push r13
push r12
push 6, r10, "Matrix"
newMethod
push 1
push r1
push "concat"
callMethod
pop
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "scale"
function2 (sx:r4, sy:r5) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push 0
push 0
push r5
push 0
push 0
push r4
push 6, r10, "Matrix"
newMethod
push 1
push r1
push "concat"
callMethod
pop
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "translate"
function2 (dx:r4, dy:r5) preload(this, arguments, _global) suppress(super) {
push r1
push "tx"
push r1
push "tx"
getMember
push r4
add2
setMember
push r1
push "ty"
push r1
push "ty"
getMember
push r5
add2
setMember
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "deltaTransformPoint"
function2 (p:r4) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "d"
getMember
push r4
push "y"
getMember
multiply
push r1
push "b"
getMember
push r4
push "x"
getMember
multiply
add2
push r1
push "a"
getMember
push r4
push "x"
getMember
multiply
push r1
push "c"
getMember
push r4
push "y"
getMember
multiply
add2
push 2, r10, "Point"
newMethod
return
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "transformPoint"
function2 (p:r4) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "d"
getMember
push r4
push "y"
getMember
multiply
push r1
push "b"
getMember
push r4
push "x"
getMember
multiply
add2
push r1
push "ty"
getMember
add2
push r1
push "a"
getMember
push r4
push "x"
getMember
multiply
push r1
push "c"
getMember
push r4
push "y"
getMember
multiply
add2
push r1
push "tx"
getMember
add2
push 2, r10, "Point"
newMethod
return
}
setMember
push r2, "Matrix"
getMember
push "prototype"
getMember
push "toString"
function2 () preload(this, arguments, _global) suppress(super) {
push "(a="
push r1
push "a"
getMember
add2
push ", b="
add2
push r1
push "b"
getMember
add2
push ", c="
add2
push r1
push "c"
getMember
add2
push ", d="
add2
push r1
push "d"
getMember
add2
push ", tx="
add2
push r1
push "tx"
getMember
add2
push ", ty="
add2
push r1
push "ty"
getMember
add2
push ")"
add2
return
}
setMember
; Point
push r2, "Point"
function2 (x:r4, y:r5) preload(this, arguments, _global) suppress(super) {
push r2
push "length"
getMember
push 0
equals2
not
if given
push r1
push "x"
push 0
setMember
push r1
push "y"
push 0
setMember
push undefined
return
given:
push r1
push "x"
push r4
setMember
push r1
push "y"
push r5
setMember
}
setMember
function2 () preload(this, arguments, _global) suppress(super) {
}
function2 () preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r3, "Math"
getMember
storeRegister r11
pop
push r1
push "x"
getMember
push 0
equals2
not
if general
push r1
push "y"
getMember
push 1
push r11
push "abs"
callMethod
return
general:
push r1
push "y"
getMember
push r1
push "x"
getMember
divide
storeRegister r12
pop
push r1
push "x"
getMember
push 1
push r11
push "abs"
callMethod
push 1
push r12
push r12
multiply
add2
push 1
push r11
push "sqrt"
callMethod
multiply
return
}
push "length", r2, "Point"
getMember
push "prototype"
getMember
push 4, r3, "call"
callMethod
pop
push r2, "Point"
getMember
push "prototype"
getMember
push "clone"
function2 () preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "y"
getMember
push r1
push "x"
getMember
push 2, r10, "Point"
newMethod
return
}
setMember
push r2, "Point"
getMember
push "prototype"
getMember
push "offset"
function2 (dx:r4, dy:r5) preload(this, arguments, _global) suppress(super) {
push r1
push "x"
push r1
push "x"
getMember
push r4
add2
setMember
push r1
push "y"
push r1
push "y"
getMember
push r5
add2
setMember
}
setMember
push r2, "Point"
getMember
push "prototype"
getMember
push "equals"
function2 (p:r4) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r4
push r10
push "Point"
getMember
instanceOf
not
if differ
push r4
push "x"
getMember
push r1
push "x"
getMember
equals2
not
if differ
push r4
push "y"
getMember
push r1
push "y"
getMember
equals2
not
if differ
push true
return
differ:
push false
return
}
setMember
push r2, "Point"
getMember
push "prototype"
getMember
push "subtract"
function2 (v:r4) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "y"
getMember
push r4
push "y"
getMember
subtract
push r1
push "x"
getMember
push r4
push "x"
getMember
subtract
push 2, r10, "Point"
newMethod
return
}
setMember
push r2, "Point"
getMember
push "prototype"
getMember
push "add"
function2 (v:r4) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "y"
getMember
push r4
push "y"
getMember
add2
push r1
push "x"
getMember
push r4
push "x"
getMember
add2
push 2, r10, "Point"
newMethod
return
}
setMember
push r2, "Point"
getMember
push "prototype"
getMember
push "normalize"
function2 (thickness:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "length"
getMember
storeRegister r12
pop
push r12
push 0
greater
not
if done
push r4
push r12
divide
storeRegister r13
pop
push r1
push "x"
push r1
push "x"
getMember
push r13
multiply
setMember
push r1
push "y"
push r1
push "y"
getMember
push r13
multiply
setMember
done:
}
setMember
push r2, "Point"
getMember
push "prototype"
getMember
push "toString"
function2 () preload(this, arguments, _global) suppress(super) {
push "(x="
push r1
push "x"
getMember
add2
push ", y="
add2
push r1
push "y"
getMember
add2
push ")"
add2
return
}
setMember
push r2, "Point"
getMember
push "distance"
function2 (p1:r4, p2:r5) preload(this, arguments, _global) suppress(super) {
push r5
push 1
push r4
push "subtract"
callMethod
push "length"
getMember
return
}
setMember
push r2, "Point"
getMember
push "interpolate"
function2 (p1:r4, p2:r5, f:r6) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r5
push "y"
getMember
push r6
push r4
push "y"
getMember
push r5
push "y"
getMember
subtract
multiply
add2
push r5
push "x"
getMember
push r6
push r4
push "x"
getMember
push r5
push "x"
getMember
subtract
multiply
add2
push 2, r10, "Point"
newMethod
return
}
setMember
push r2, "Point"
getMember
push "polar"
function2 (len:r4, angle:r5) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r3, "Math"
getMember
storeRegister r11
pop
push r4
push r5
push 1
push r11
push "sin"
callMethod
multiply
push r4
push r5
push 1
push r11
push "cos"
callMethod
multiply
push 2, r10, "Point"
newMethod
return
}
setMember
; Rectangle
push r2, "Rectangle"
function2 (x:r4, y:r5, width:r6, height:r7) preload(this, arguments, _global) suppress(super) {
push r2
push "length"
getMember
push 0
equals2
not
if given
push 0
push r1
push "setEmpty"
callMethod
pop
push undefined
return
given:
push r1
push "x"
push r4
setMember
push r1
push "y"
push r5
setMember
push r1
push "width"
push r6
setMember
push r1
push "height"
push r7
setMember
}
setMember
function2 (v:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "width"
push r1
push "width"
getMember
push r1
push "x"
getMember
push r4
subtract
add2
setMember
push r1
push "x"
push r4
setMember
}
function2 () preload(this, arguments, _global) suppress(super) {
push r1
push "x"
getMember
return
}
push "left", r2, "Rectangle"
getMember
push "prototype"
getMember
push 4, r3, "call"
callMethod
pop
function2 (v:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "width"
push r4
push r1
push "x"
getMember
subtract
setMember
}
function2 () preload(this, arguments, _global) suppress(super) {
push r1
push "x"
getMember
push r1
push "width"
getMember
add2
return
}
push "right", r2, "Rectangle"
getMember
push "prototype"
getMember
push 4, r3, "call"
callMethod
pop
function2 (v:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "height"
push r1
push "height"
getMember
push r1
push "y"
getMember
push r4
subtract
add2
setMember
push r1
push "y"
push r4
setMember
}
function2 () preload(this, arguments, _global) suppress(super) {
push r1
push "y"
getMember
return
}
push "top", r2, "Rectangle"
getMember
push "prototype"
getMember
push 4, r3, "call"
callMethod
pop
function2 (v:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "height"
push r4
push r1
push "y"
getMember
subtract
setMember
}
function2 () preload(this, arguments, _global) suppress(super) {
push r1
push "y"
getMember
push r1
push "height"
getMember
add2
return
}
push "bottom", r2, "Rectangle"
getMember
push "prototype"
getMember
push 4, r3, "call"
callMethod
pop
function2 (v:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "width"
push r1
push "width"
getMember
push r1
push "x"
getMember
push r4
push "x"
getMember
subtract
add2
setMember
push r1
push "height"
push r1
push "height"
getMember
push r1
push "y"
getMember
push r4
push "y"
getMember
subtract
add2
setMember
push r1
push "x"
push r4
push "x"
getMember
setMember
push r1
push "y"
push r4
push "y"
getMember
setMember
}
function2 () preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "y"
getMember
push r1
push "x"
getMember
push 2, r10, "Point"
newMethod
return
}
push "topLeft", r2, "Rectangle"
getMember
push "prototype"
getMember
push 4, r3, "call"
callMethod
pop
function2 (v:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "width"
push r4
push "x"
getMember
push r1
push "x"
getMember
subtract
setMember
push r1
push "height"
push r4
push "y"
getMember
push r1
push "y"
getMember
subtract
setMember
}
function2 () preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "y"
getMember
push r1
push "height"
getMember
add2
push r1
push "x"
getMember
push r1
push "width"
getMember
add2
push 2, r10, "Point"
newMethod
return
}
push "bottomRight", r2, "Rectangle"
getMember
push "prototype"
getMember
push 4, r3, "call"
callMethod
pop
function2 (v:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "width"
push r4
push "x"
getMember
setMember
push r1
push "height"
push r4
push "y"
getMember
setMember
}
function2 () preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "height"
getMember
push r1
push "width"
getMember
push 2, r10, "Point"
newMethod
return
}
push "size", r2, "Rectangle"
getMember
push "prototype"
getMember
push 4, r3, "call"
callMethod
pop
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "clone"
function2 () preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r1
push "height"
getMember
push r1
push "width"
getMember
push r1
push "y"
getMember
push r1
push "x"
getMember
push 4, r10, "Rectangle"
newMethod
return
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "setEmpty"
function2 () preload(this, arguments, _global) suppress(super) {
push r1
push "x"
push 0
setMember
push r1
push "y"
push 0
setMember
push r1
push "width"
push 0
setMember
push r1
push "height"
push 0
setMember
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "isEmpty"
function2 () preload(this, arguments, _global) suppress(super) {
push r1
push "width"
getMember
push 0
greater
not
if empty
push r1
push "height"
getMember
push 0
greater
not
if empty
push false
return
empty:
push true
return
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "contains"
function2 (px:r4, py:r5) preload(this, arguments, _global) suppress(super) {
push r4
push r1
push "x"
getMember
less2
if outside
push r4
push r1
push "x"
getMember
push r1
push "width"
getMember
add2
less2
not
if outside
push r5
push r1
push "y"
getMember
less2
if outside
push r5
push r1
push "y"
getMember
push r1
push "height"
getMember
add2
less2
not
if outside
push true
return
outside:
push false
return
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "containsPoint"
function2 (p:r4) preload(this, arguments, _global) suppress(super) {
push r4
push "x"
getMember
push r1
push "x"
getMember
less2
if outside
push r4
push "x"
getMember
push r1
push "x"
getMember
push r1
push "width"
getMember
add2
less2
not
if outside
push r4
push "y"
getMember
push r1
push "y"
getMember
less2
if outside
push r4
push "y"
getMember
push r1
push "y"
getMember
push r1
push "height"
getMember
add2
less2
not
if outside
push true
return
outside:
push false
return
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "containsRectangle"
function2 (r:r4) preload(this, arguments, _global) suppress(super) {
push r4
push "x"
getMember
push r4
push "width"
getMember
add2
storeRegister r12
pop
push r4
push "y"
getMember
push r4
push "height"
getMember
add2
storeRegister r13
pop
push r4
push "x"
getMember
push r1
push "x"
getMember
less2
if outside
push r4
push "x"
getMember
push r1
push "x"
getMember
push r1
push "width"
getMember
add2
less2
not
if outside
push r4
push "y"
getMember
push r1
push "y"
getMember
less2
if outside
push r4
push "y"
getMember
push r1
push "y"
getMember
push r1
push "height"
getMember
add2
less2
not
if outside
push r12
push r1
push "x"
getMember
greater
not
if outside
push r1
push "x"
getMember
push r1
push "width"
getMember
add2
push r12
less2
if outside
push r13
push r1
push "y"
getMember
greater
not
if outside
push r1
push "y"
getMember
push r1
push "height"
getMember
add2
push r13
less2
if outside
push true
return
outside:
push false
return
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "equals"
function2 (r:r4) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r4
push r10
push "Rectangle"
getMember
instanceOf
not
if differ
push r4
push "x"
getMember
push r1
push "x"
getMember
equals2
not
if differ
push r4
push "y"
getMember
push r1
push "y"
getMember
equals2
not
if differ
push r4
push "width"
getMember
push r1
push "width"
getMember
equals2
not
if differ
push r4
push "height"
getMember
push r1
push "height"
getMember
equals2
not
if differ
push true
return
differ:
push false
return
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "inflate"
function2 (dx:r4, dy:r5) preload(this, arguments, _global) suppress(super) {
push r1
push "x"
push r1
push "x"
getMember
push r4
subtract
setMember
push r1
push "width"
push r1
push "width"
getMember
push 2
push r4
multiply
add2
setMember
push r1
push "y"
push r1
push "y"
getMember
push r5
subtract
setMember
push r1
push "height"
push r1
push "height"
getMember
push 2
push r5
multiply
add2
setMember
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "inflatePoint"
function2 (p:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "x"
push r1
push "x"
getMember
push r4
push "x"
getMember
subtract
setMember
push r1
push "width"
push r1
push "width"
getMember
push 2
push r4
push "x"
getMember
multiply
add2
setMember
push r1
push "y"
push r1
push "y"
getMember
push r4
push "y"
getMember
subtract
setMember
push r1
push "height"
push r1
push "height"
getMember
push 2
push r4
push "y"
getMember
multiply
add2
setMember
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "offset"
function2 (dx:r4, dy:r5) preload(this, arguments, _global) suppress(super) {
push r1
push "x"
push r1
push "x"
getMember
push r4
add2
setMember
push r1
push "y"
push r1
push "y"
getMember
push r5
add2
setMember
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "offsetPoint"
function2 (p:r4) preload(this, arguments, _global) suppress(super) {
push r1
push "x"
push r1
push "x"
getMember
push r4
push "x"
getMember
add2
setMember
push r1
push "y"
push r1
push "y"
getMember
push r4
push "y"
getMember
add2
setMember
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "intersects"
function2 (r:r4) preload(this, arguments, _global) suppress(super) {
push 0
push r4
push 1
push r1
push "intersection"
callMethod
push "isEmpty"
callMethod
not
if meet
push false
return
meet:
push true
return
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "intersection"
function2 (r:r4) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r3, "Math"
getMember
storeRegister r11
pop
push 0, r10, "Rectangle"
newMethod
storeRegister r12
pop
push 0
push r1
push "isEmpty"
callMethod
not
if __skip1
jump done
__skip1:
push 0
push r4
push "isEmpty"
callMethod
not
if __skip3
jump done
__skip3:
push r12
push "x"
push r4
push "x"
getMember
push r1
push "x"
getMember
push 2
push r11
push "max"
callMethod
setMember
push r12
push "y"
push r4
push "y"
getMember
push r1
push "y"
getMember
push 2
push r11
push "max"
callMethod
setMember
push r12
push "width"
push r4
push "x"
getMember
push r4
push "width"
getMember
add2
push r1
push "x"
getMember
push r1
push "width"
getMember
add2
push 2
push r11
push "min"
callMethod
push r12
push "x"
getMember
subtract
setMember
push r12
push "height"
push r4
push "y"
getMember
push r4
push "height"
getMember
add2
push r1
push "y"
getMember
push r1
push "height"
getMember
add2
push 2
push r11
push "min"
callMethod
push r12
push "y"
getMember
subtract
setMember
push r12
push "width"
getMember
push 0
greater
not
if flat
push r12
push "height"
getMember
push 0
greater
not
if flat
jump done
flat:
push 0
push r12
push "setEmpty"
callMethod
pop
done:
push r12
return
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "union"
function2 (r:r4) preload(this, arguments, _global) suppress(super) {
push r3, "glint"
getMember
push "geom"
getMember
storeRegister r10
pop
push r3, "Math"
getMember
storeRegister r11
pop
push 0
push r1
push "isEmpty"
callMethod
not
if filled
push 0
push r4
push "clone"
callMethod
return
filled:
push 0
push r4
push "isEmpty"
callMethod
not
if both
push 0
push r1
push "clone"
callMethod
return
both:
push r4
push "x"
getMember
push r1
push "x"
getMember
push 2
push r11
push "min"
callMethod
storeRegister r12
pop
push r4
push "y"
getMember
push r1
push "y"
getMember
push 2
push r11
push "min"
callMethod
storeRegister r13
pop
push r4
push "x"
getMember
push r4
push "width"
getMember
add2
push r1
push "x"
getMember
push r1
push "width"
getMember
add2
push 2
push r11
push "max"
callMethod
storeRegister r14
pop
push r4
push "y"
getMember
push r4
push "height"
getMember
add2
push r1
push "y"
getMember
push r1
push "height"
getMember
add2
push 2
push r11
push "max"
callMethod
storeRegister r15
pop
push r15
push r13
subtract
push r14
push r12
subtract
push r13
push r12
push 4, r10, "Rectangle"
newMethod
return
}
setMember
push r2, "Rectangle"
getMember
push "prototype"
getMember
push "toString"
function2 () preload(this, arguments, _global) suppress(super) {
push "(x="
push r1
push "x"
getMember
add2
push ", y="
add2
push r1
push "y"
getMember
add2
push ", w="
add2
push r1
push "width"
getMember
add2
push ", h="
add2
push r1
push "height"
getMember
add2
push ")"
add2
return
}
setMember
end
