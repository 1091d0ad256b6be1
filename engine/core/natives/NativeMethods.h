// The native classes and their methods, named once. Each class's list gives the C++ enum its
// dispatch procedure switches on and the method names the library movies bind: the assembler
// resolves `names:Class.first..` to the comma-separated names of a run of the list (see
// tools/asm/README.md), so a list and the library cannot disagree on an order. A header of numbers
// and names only, shared with the assembler.
//
// The entries of a class's list, in index order:
//   M(enumerator, index, version, "name")         a method the library binds by name
//   A(getter, setter, index, version, "name")     a property bound by name (by the library, or by a
//                                                 constructor on its object): its getter is native
//                                                 `index`, its setter `index + 1`
//   N(enumerator, index, "name")                  a native reached by its number only (ASnative,
//                                                 ASconstructor) or bound by the engine itself
// version: 0, or the lowest movie version that sees the name (written before the name in the
// binding string, "6connect").
#ifndef VIREO_CORE_NATIVES_NATIVEMETHODS_H
#define VIREO_CORE_NATIVES_NATIVEMETHODS_H

#include <cstdint>

// C(Class, id, list): every native class id the registry knows, with its method list (or
// VIREO_NATIVES_NONE for a class whose procedure reads no index or whose indexes are made at run time).
#define VIREO_NATIVE_CLASSES(C)                            \
  C(SetPropFlags, 1, VIREO_NATIVES_NONE)                   \
  C(IsNewObject, 2, VIREO_NATIVES_NONE)                    \
  C(Cast, 3, VIREO_NATIVES_NONE)                           \
  C(SetupNatives, 4, VIREO_NATIVES_SETUP_NATIVES)          \
  C(SystemCapabilities, 11, VIREO_NATIVES_NONE)            \
  C(SecuritySandbox, 12, VIREO_NATIVES_SECURITY_SANDBOX)   \
  C(Escape, 100, VIREO_NATIVES_ESCAPE)                     \
  C(Object, 101, VIREO_NATIVES_OBJECT)                     \
  C(LegacyString, 102, VIREO_NATIVES_NONE)                 \
  C(Date, 103, VIREO_NATIVES_DATE)                         \
  C(TextField, 104, VIREO_NATIVES_TEXT_FIELD)              \
  C(Button, 105, VIREO_NATIVES_BUTTON)                     \
  C(Number, 106, VIREO_NATIVES_NUMBER)                     \
  C(Boolean, 107, VIREO_NATIVES_BOOLEAN)                   \
  C(TextFormat, 110, VIREO_NATIVES_NONE)                   \
  C(MovieClipLoader, 112, VIREO_NATIVES_MOVIE_CLIP_LOADER) \
  C(StyleSheet, 113, VIREO_NATIVES_STYLE_SHEET)            \
  C(Math, 200, VIREO_NATIVES_MATH)                         \
  C(Interval, 250, VIREO_NATIVES_INTERVAL)                 \
  C(String, 251, VIREO_NATIVES_STRING)                     \
  C(Array, 252, VIREO_NATIVES_ARRAY)                       \
  C(XMLNode, 253, VIREO_NATIVES_XML_NODE)                  \
  C(XMLParse, 300, VIREO_NATIVES_NONE)                     \
  C(XMLSendLoad, 301, VIREO_NATIVES_XML_SEND_LOAD)         \
  C(XMLSocket, 400, VIREO_NATIVES_XML_SOCKET)              \
  C(Sound, 500, VIREO_NATIVES_SOUND)                       \
  C(Selection, 600, VIREO_NATIVES_SELECTION)               \
  C(Stage, 666, VIREO_NATIVES_STAGE)                       \
  C(Video, 667, VIREO_NATIVES_VIDEO)                       \
  C(Color, 700, VIREO_NATIVES_COLOR)                       \
  C(Key, 800, VIREO_NATIVES_KEY)                           \
  C(MovieClip, 900, VIREO_NATIVES_MOVIE_CLIP)              \
  C(MovieClipDraw, 901, VIREO_NATIVES_MOVIE_CLIP_DRAW)     \
  C(BitmapData, 1100, VIREO_NATIVES_BITMAP_DATA)           \
  C(ColorTransform, 1105, VIREO_NATIVES_COLOR_TRANSFORM)   \
  C(Transform, 1106, VIREO_NATIVES_TRANSFORM)              \
  C(NetConnection, 2100, VIREO_NATIVES_NET_CONNECTION)     \
  C(NetStream, 2101, VIREO_NATIVES_NET_STREAM)             \
  C(SharedObject, 2106, VIREO_NATIVES_SHARED_OBJECT)       \
  C(Reserved2107, 2107, VIREO_NATIVES_NONE)                \
  C(LocalConnection, 2200, VIREO_NATIVES_LOCAL_CONNECTION) \
  C(Extension, 2203, VIREO_NATIVES_NONE)

// Stands in for a method list where there is nothing to list. It takes the same three parameters
// as a real list and expands to nothing, so VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_NONE) leaves an
// empty enum body, which C++ accepts. It may be defined after the class table that mentions it, as
// may the real lists further down: a function-like macro is expanded only where its name is
// followed by a parenthesis, and the table passes on just the bare name.
#define VIREO_NATIVES_NONE(M, A, N)

// The class ids: kNative<Class>Class.
#define VIREO_NATIVE_CLASS_ID(name, id, list) kNative##name##Class = id,
// Expands the class table once, turning a row such as C(Object, 101, ...) into kNativeObjectClass
// = 101 and dropping its list. The enum is unscoped, so the ids join the surrounding scope and
// convert to uint32_t without a cast. Two rows with one class name fail to compile, but two rows
// with the same id would pass silently, so a new id has to be checked against the table by hand.
// The ids have wide gaps, for instance from 253 to 300, so they do not suit use as dense array
// indexes.
enum NativeClassId : uint32_t { VIREO_NATIVE_CLASSES(VIREO_NATIVE_CLASS_ID) };
#undef VIREO_NATIVE_CLASS_ID

// The enumerators of a class's list, for the body of its dispatch procedure's enum:
//   enum class ClipMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_MOVIE_CLIP) };
#define VIREO_NATIVE_METHOD_ENUMERATOR(name, index, version, text) name = index,
// One A entry takes up two indexes. Button's tabIndex entry has index 1, so kTabIndexGet becomes 1
// and kTabIndexSet becomes 2, and the next entry, getDepth, starts at 3. Whatever follows an
// accessor must therefore begin at index + 2 or later. An entry placed on index + 1 still
// compiles, because enumerators may share a value, and the clash shows up only when both are used
// as case labels of one switch. Gaps are harmless: TextField goes from 55 straight to 59.
#define VIREO_NATIVE_ACCESSOR_ENUMERATORS(getter, setter, index, version, text) getter = index, setter = index + 1,
// Takes three arguments where the method form takes four, because N entries carry no version; an
// entry written with the wrong letter stops compiling on the argument count. The text is dropped
// here, so changing it cannot alter an enumerator. The number joins the same enum as the named
// methods, which lets one switch handle both: in Object's list kRegisterClass = 8 sits between
// kIsPropertyEnumerable = 7 and kConstructor = 9, although only the first of the three is an M
// entry.
#define VIREO_NATIVE_NUMBER_ENUMERATOR(name, index, text) name = index,
// Calls the list with the three enumerator macros, which replace its M, A and N, so they have to
// be given in that order. The argument is the bare list name, without parentheses. For Button the
// result is kConstructor = 0, kTabIndexGet = 1, kTabIndexSet = 1 + 1, kGetDepth = 3, and the comma
// left at the end is legal in an enum. Lists reuse names such as kConstructor and kClose, so each
// expansion needs its own scope, for example an enum class. The helper macros must stay defined,
// since they are expanded wherever this one is used.
#define VIREO_NATIVE_ENUMERATORS(list) \
  list(VIREO_NATIVE_METHOD_ENUMERATOR, VIREO_NATIVE_ACCESSOR_ENUMERATORS, VIREO_NATIVE_NUMBER_ENUMERATOR)

// The accessors of a list, for a constructor that adds them to its object itself:
//   const NativeAccessorRow kAccessors[] = {VIREO_NATIVE_ACCESSOR_ROWS(VIREO_NATIVES_VIDEO)};
struct NativeAccessorRow {
  // Points at the string literal written in the list, which lives as long as the program, so a row
  // owns nothing and must not be freed. It is the plain property name with no version in front. A
  // row has no place for the version, so a constructor working from the rows of a list such as
  // Transform, whose accessors are marked 8, has to apply that limit by other means. This member
  // has to stay first, because the row macro fills the struct by position.
  const char* name;
  // The index counts within one class only, so a row means nothing without the class id it belongs
  // to: "width" is 5 in Stage's list and 32 in Video's. Storing the getter alone is enough because
  // both numbers of a property come from a single A entry. For Video's "height" the row holds 34,
  // which makes 35 the number of the setter.
  uint32_t getter;  // the setter is getter + 1
};
// Filters the M entries out of the rows by expanding to nothing, not even a comma, so no gap is
// left in the initializer. In Video's list this removes everything from play to clear. The four
// parameters are unused but must match the arguments that M entries pass, or the list would not
// expand.
#define VIREO_NATIVE_NO_METHOD_ROW(name, index, version, text)
// Turns A(kWidth, kWidthSet, 32, 0, "width") into {"width", 32} followed by a comma. The comma has
// to come from here because the entries of a list are separated only by white space, and the extra
// one after the last row is legal in a braced initializer. The order of text and index must follow
// the members of NativeAccessorRow. The enumerator names are dropped, so the rows can be built
// where the class's enum is not in scope.
#define VIREO_NATIVE_ACCESSOR_ROW(getter, setter, index, version, text) {text, index},
// Filters out the N entries. It cannot share the empty macro used for methods, because an N entry
// passes three arguments and an M entry four. It also means that a property listed as N gets no
// row: Sound's "id3" and NetStream's "time" are examples, and code that binds them has to name
// their numbers itself.
#define VIREO_NATIVE_NO_NUMBER_ROW(name, index, text)
// Reads the same list as VIREO_NATIVE_ENUMERATORS but keeps only the accessors, in list order.
// Video's list gives {"width", 32}, {"height", 34}, {"smoothing", 36}, {"deblocking", 38}. The
// caller supplies the braces and, by leaving the array size open, gets a new row for each A entry
// added to the list without a count to update. A list with no A entry, such as Math or Key,
// expands to nothing, and an array of open size cannot be built from an empty initializer, so this
// suits only lists that have accessors.
#define VIREO_NATIVE_ACCESSOR_ROWS(list) \
  list(VIREO_NATIVE_NO_METHOD_ROW, VIREO_NATIVE_ACCESSOR_ROW, VIREO_NATIVE_NO_NUMBER_ROW)

// SetupNatives (native class 4): the functions that bind names to natives.
#define VIREO_NATIVES_SETUP_NATIVES(M, A, N) \
  N(kSetNative, 0, "ASSetNative")            \
  N(kSetNativeAccessor, 1, "ASSetNativeAccessor")

// Object (native class 101).
#define VIREO_NATIVES_OBJECT(M, A, N)                    \
  M(kWatch, 0, 6, "watch")                               \
  M(kUnwatch, 1, 6, "unwatch")                           \
  M(kAddProperty, 2, 6, "addProperty")                   \
  M(kValueOf, 3, 0, "valueOf")                           \
  M(kToString, 4, 0, "toString")                         \
  M(kHasOwnProperty, 5, 0, "hasOwnProperty")             \
  M(kIsPrototypeOf, 6, 6, "isPrototypeOf")               \
  M(kIsPropertyEnumerable, 7, 6, "isPropertyEnumerable") \
  N(kRegisterClass, 8, "registerClass")                  \
  N(kConstructor, 9, "constructor")                      \
  M(kCall, 10, 6, "call")                                \
  M(kApply, 11, 6, "apply")                              \
  N(kBroadcastMessage, 12, "broadcastMessage")

// Number (native class 106).
#define VIREO_NATIVES_NUMBER(M, A, N) \
  M(kValueOf, 0, 0, "valueOf")        \
  M(kToString, 1, 0, "toString")      \
  N(kConstructor, 2, "constructor")

// Boolean (native class 107).
#define VIREO_NATIVES_BOOLEAN(M, A, N) \
  M(kValueOf, 0, 0, "valueOf")         \
  M(kToString, 1, 0, "toString")       \
  N(kConstructor, 2, "constructor")

// String (native class 251).
#define VIREO_NATIVES_STRING(M, A, N)        \
  N(kStringConstructor, 0, "constructor")    \
  M(kStringValueOf, 1, 0, "valueOf")         \
  M(kStringToString, 2, 0, "toString")       \
  M(kStringToUpperCase, 3, 0, "toUpperCase") \
  M(kStringToLowerCase, 4, 0, "toLowerCase") \
  M(kStringCharAt, 5, 0, "charAt")           \
  M(kStringCharCodeAt, 6, 0, "charCodeAt")   \
  M(kStringConcat, 7, 0, "concat")           \
  M(kStringIndexOf, 8, 0, "indexOf")         \
  M(kStringLastIndexOf, 9, 0, "lastIndexOf") \
  M(kStringSlice, 10, 0, "slice")            \
  M(kStringSubstring, 11, 0, "substring")    \
  M(kStringSplit, 12, 0, "split")            \
  M(kStringSubstr, 13, 0, "substr")          \
  N(kStringFromCharCode, 14, "fromCharCode")

// Array (native class 252).
#define VIREO_NATIVES_ARRAY(M, A, N)     \
  N(kArrayConstructor, 0, "constructor") \
  M(kArrayPush, 1, 0, "push")            \
  M(kArrayPop, 2, 0, "pop")              \
  M(kArrayConcat, 3, 0, "concat")        \
  M(kArrayShift, 4, 0, "shift")          \
  M(kArrayUnshift, 5, 0, "unshift")      \
  M(kArraySlice, 6, 0, "slice")          \
  M(kArrayJoin, 7, 0, "join")            \
  M(kArraySplice, 8, 0, "splice")        \
  M(kArrayToString, 9, 0, "toString")    \
  M(kArraySort, 10, 0, "sort")           \
  M(kArrayReverse, 11, 0, "reverse")     \
  M(kArraySortOn, 12, 0, "sortOn")

// Button (native class 105).
#define VIREO_NATIVES_BUTTON(M, A, N)             \
  N(kConstructor, 0, "constructor")               \
  A(kTabIndexGet, kTabIndexSet, 1, 0, "tabIndex") \
  M(kGetDepth, 3, 0, "getDepth")

// MovieClip (native class 900).
#define VIREO_NATIVES_MOVIE_CLIP(M, A, N)                                   \
  M(kAttachMovie, 0, 0, "attachMovie")                                      \
  M(kSwapDepths, 1, 0, "swapDepths")                                        \
  M(kLocalToGlobal, 2, 0, "localToGlobal")                                  \
  M(kGlobalToLocal, 3, 0, "globalToLocal")                                  \
  M(kHitTest, 4, 0, "hitTest")                                              \
  M(kGetBounds, 5, 0, "getBounds")                                          \
  M(kGetBytesTotal, 6, 0, "getBytesTotal")                                  \
  M(kGetBytesLoaded, 7, 0, "getBytesLoaded")                                \
  M(kAttachAudio, 8, 6, "attachAudio")                                      \
  M(kAttachVideo, 9, 6, "attachVideo")                                      \
  M(kGetDepth, 10, 6, "getDepth")                                           \
  M(kSetMask, 11, 6, "setMask")                                             \
  M(kPlay, 12, 0, "play")                                                   \
  M(kStop, 13, 0, "stop")                                                   \
  M(kNextFrame, 14, 0, "nextFrame")                                         \
  M(kPrevFrame, 15, 0, "prevFrame")                                         \
  M(kGotoAndPlay, 16, 0, "gotoAndPlay")                                     \
  M(kGotoAndStop, 17, 0, "gotoAndStop")                                     \
  M(kDuplicate, 18, 0, "duplicateMovieClip")                                \
  M(kRemove, 19, 0, "removeMovieClip")                                      \
  M(kStartDrag, 20, 0, "startDrag")                                         \
  M(kStopDrag, 21, 0, "stopDrag")                                           \
  M(kNextHighestDepth, 22, 7, "getNextHighestDepth")                        \
  M(kInstanceAtDepth, 23, 7, "getInstanceAtDepth")                          \
  M(kSWFVersion, 24, 0, "getSWFVersion")                                    \
  M(kAttachBitmap, 25, 8, "attachBitmap")                                   \
  A(kTabIndexGet, kTabIndexSet, 200, 0, "tabIndex")                         \
  A(kLockRootGet, kLockRootSet, 300, 0, "_lockroot")                        \
  A(kCacheAsBitmapGet, kCacheAsBitmapSet, 401, 8, "cacheAsBitmap")          \
  A(kOpaqueBackgroundGet, kOpaqueBackgroundSet, 403, 8, "opaqueBackground") \
  A(kScrollRectGet, kScrollRectSet, 405, 8, "scrollRect")                   \
  A(kTransformGet, kTransformSet, 419, 8, "transform")

// TextField (native class 104).
#define VIREO_NATIVES_TEXT_FIELD(M, A, N)                               \
  N(kTxConstructor, 0, "constructor")                                   \
  A(kTxScroll, kTxScrollSet, 1, 0, "scroll")                            \
  A(kTxMaxScroll, kTxMaxScrollSet, 3, 0, "maxscroll")                   \
  A(kTxBorderColor, kTxBorderColorSet, 5, 0, "borderColor")             \
  A(kTxBackgroundColor, kTxBackgroundColorSet, 7, 0, "backgroundColor") \
  A(kTxTextColor, kTxTextColorSet, 9, 0, "textColor")                   \
  A(kTxTabIndex, kTxTabIndexSet, 11, 0, "tabIndex")                     \
  A(kTxAutoSize, kTxAutoSizeSet, 13, 0, "autoSize")                     \
  A(kTxText, kTxTextSet, 15, 0, "text")                                 \
  A(kTxType, kTxTypeSet, 17, 0, "type")                                 \
  A(kTxHtmlText, kTxHtmlTextSet, 19, 0, "htmlText")                     \
  A(kTxVariable, kTxVariableSet, 21, 0, "variable")                     \
  A(kTxHScroll, kTxHScrollSet, 23, 0, "hscroll")                        \
  A(kTxMaxHScroll, kTxMaxHScrollSet, 25, 0, "maxhscroll")               \
  A(kTxMaxChars, kTxMaxCharsSet, 27, 0, "maxChars")                     \
  A(kTxEmbedFonts, kTxEmbedFontsSet, 29, 0, "embedFonts")               \
  A(kTxHtml, kTxHtmlSet, 31, 0, "html")                                 \
  A(kTxBorder, kTxBorderSet, 33, 0, "border")                           \
  A(kTxBackground, kTxBackgroundSet, 35, 0, "background")               \
  A(kTxWordWrap, kTxWordWrapSet, 37, 0, "wordWrap")                     \
  A(kTxPassword, kTxPasswordSet, 39, 0, "password")                     \
  A(kTxMultiline, kTxMultilineSet, 41, 0, "multiline")                  \
  A(kTxSelectable, kTxSelectableSet, 43, 0, "selectable")               \
  A(kTxLength, kTxLengthSet, 45, 0, "length")                           \
  A(kTxBottomScroll, kTxBottomScrollSet, 47, 0, "bottomScroll")         \
  A(kTxTextWidth, kTxTextWidthSet, 49, 0, "textWidth")                  \
  A(kTxTextHeight, kTxTextHeightSet, 51, 0, "textHeight")               \
  A(kTxRestrict, kTxRestrictSet, 53, 0, "restrict")                     \
  A(kTxCondenseWhite, kTxCondenseWhiteSet, 55, 0, "condenseWhite")      \
  A(kTxStyleSheet, kTxStyleSheetSet, 59, 0, "styleSheet")               \
  M(kTxGetTextFormat, 101, 0, "getTextFormat")                          \
  M(kTxSetTextFormat, 102, 0, "setTextFormat")                          \
  M(kTxRemoveTextField, 103, 0, "removeTextField")                      \
  M(kTxGetNewTextFormat, 104, 0, "getNewTextFormat")                    \
  M(kTxSetNewTextFormat, 105, 0, "setNewTextFormat")                    \
  M(kTxGetDepth, 106, 0, "getDepth")                                    \
  M(kTxReplaceText, 107, 0, "replaceText")                              \
  M(kTxCreateTextField, 200, 0, "createTextField")                      \
  M(kTxFontList, 201, 0, "getFontList")

// Key (native class 800).
#define VIREO_NATIVES_KEY(M, A, N) \
  M(kGetAscii, 0, 0, "getAscii")   \
  M(kGetCode, 1, 0, "getCode")     \
  M(kIsDown, 2, 0, "isDown")       \
  M(kIsToggled, 3, 0, "isToggled")

// Date (native class 103).
#define VIREO_NATIVES_DATE(M, A, N)                    \
  M(kGetFullYear, 0, 0, "getFullYear")                 \
  M(kGetYear, 1, 0, "getYear")                         \
  M(kGetMonth, 2, 0, "getMonth")                       \
  M(kGetDate, 3, 0, "getDate")                         \
  M(kGetDay, 4, 0, "getDay")                           \
  M(kGetHours, 5, 0, "getHours")                       \
  M(kGetMinutes, 6, 0, "getMinutes")                   \
  M(kGetSeconds, 7, 0, "getSeconds")                   \
  M(kGetMilliseconds, 8, 0, "getMilliseconds")         \
  M(kSetFullYear, 9, 0, "setFullYear")                 \
  M(kSetMonth, 10, 0, "setMonth")                      \
  M(kSetDate, 11, 0, "setDate")                        \
  M(kSetHours, 12, 0, "setHours")                      \
  M(kSetMinutes, 13, 0, "setMinutes")                  \
  M(kSetSeconds, 14, 0, "setSeconds")                  \
  M(kSetMilliseconds, 15, 0, "setMilliseconds")        \
  M(kGetTime, 16, 0, "getTime")                        \
  M(kSetTime, 17, 0, "setTime")                        \
  M(kGetTimezoneOffset, 18, 0, "getTimezoneOffset")    \
  M(kToString, 19, 0, "toString")                      \
  M(kSetYear, 20, 0, "setYear")                        \
  M(kGetLocaleLongDate, 21, 0, "getLocaleLongDate")    \
  M(kGetLocaleShortDate, 22, 0, "getLocaleShortDate")  \
  M(kGetLocaleTime, 23, 0, "getLocaleTime")            \
  M(kGetUTCFullYear, 128, 0, "getUTCFullYear")         \
  M(kGetUTCYear, 129, 0, "getUTCYear")                 \
  M(kGetUTCMonth, 130, 0, "getUTCMonth")               \
  M(kGetUTCDate, 131, 0, "getUTCDate")                 \
  M(kGetUTCDay, 132, 0, "getUTCDay")                   \
  M(kGetUTCHours, 133, 0, "getUTCHours")               \
  M(kGetUTCMinutes, 134, 0, "getUTCMinutes")           \
  M(kGetUTCSeconds, 135, 0, "getUTCSeconds")           \
  M(kGetUTCMilliseconds, 136, 0, "getUTCMilliseconds") \
  M(kSetUTCFullYear, 137, 0, "setUTCFullYear")         \
  M(kSetUTCMonth, 138, 0, "setUTCMonth")               \
  M(kSetUTCDate, 139, 0, "setUTCDate")                 \
  M(kSetUTCHours, 140, 0, "setUTCHours")               \
  M(kSetUTCMinutes, 141, 0, "setUTCMinutes")           \
  M(kSetUTCSeconds, 142, 0, "setUTCSeconds")           \
  M(kSetUTCMilliseconds, 143, 0, "setUTCMilliseconds") \
  N(kDateConstructor, 256, "constructor")              \
  N(kDateUTC, 257, "UTC")

// Math (native class 200).
#define VIREO_NATIVES_MATH(M, A, N) \
  M(kAbs, 0, 0, "abs")              \
  M(kMin, 1, 0, "min")              \
  M(kMax, 2, 0, "max")              \
  M(kSin, 3, 0, "sin")              \
  M(kCos, 4, 0, "cos")              \
  M(kAtan2, 5, 0, "atan2")          \
  M(kTan, 6, 0, "tan")              \
  M(kExp, 7, 0, "exp")              \
  M(kLog, 8, 0, "log")              \
  M(kSqrt, 9, 0, "sqrt")            \
  M(kRound, 10, 0, "round")         \
  M(kRandom, 11, 0, "random")       \
  M(kFloor, 12, 0, "floor")         \
  M(kCeil, 13, 0, "ceil")           \
  M(kAtan, 14, 0, "atan")           \
  M(kAsin, 15, 0, "asin")           \
  M(kAcos, 16, 0, "acos")           \
  M(kPow, 17, 0, "pow")             \
  N(kIsNaN, 18, "isNaN")            \
  N(kIsFinite, 19, "isFinite")

// XMLNode (native class 253).
#define VIREO_NATIVES_XML_NODE(M, A, N)                    \
  N(kNodeConstructor, 0, "constructor")                    \
  M(kCloneNode, 1, 0, "cloneNode")                         \
  M(kRemoveNode, 2, 0, "removeNode")                       \
  M(kInsertBefore, 3, 0, "insertBefore")                   \
  M(kAppendChild, 4, 0, "appendChild")                     \
  M(kHasChildNodes, 5, 0, "hasChildNodes")                 \
  M(kNodeToString, 6, 0, "toString")                       \
  M(kGetNamespaceForPrefix, 7, 0, "getNamespaceForPrefix") \
  M(kGetPrefixForNamespace, 8, 0, "getPrefixForNamespace") \
  N(kDocConstructor, 9, "documentConstructor")             \
  M(kCreateElement, 10, 0, "createElement")                \
  M(kCreateTextNode, 11, 0, "createTextNode")              \
  M(kParseXML, 12, 0, "parseXML")                          \
  N(kConstructorHook, 13, "constructorHook")

// XMLSendLoad (native class 301).
#define VIREO_NATIVES_XML_SEND_LOAD(M, A, N) \
  M(kLoad, 0, 0, "load")                     \
  M(kSend, 1, 0, "send")                     \
  M(kSendAndLoad, 2, 0, "sendAndLoad")       \
  M(kDecode, 3, 0, "decode")

// XMLSocket (native class 400).
#define VIREO_NATIVES_XML_SOCKET(M, A, N) \
  M(kConnect, 0, 0, "connect")            \
  M(kSend, 1, 0, "send")                  \
  M(kClose, 2, 0, "close")

// Color (native class 700).
#define VIREO_NATIVES_COLOR(M, A, N)     \
  M(kSetRGB, 0, 0, "setRGB")             \
  M(kSetTransform, 1, 0, "setTransform") \
  M(kGetRGB, 2, 0, "getRGB")             \
  M(kGetTransform, 3, 0, "getTransform")

// Sound (native class 500).
#define VIREO_NATIVES_SOUND(M, A, N)          \
  M(kGetPan, 0, 0, "getPan")                  \
  M(kGetTransform, 1, 0, "getTransform")      \
  M(kGetVolume, 2, 0, "getVolume")            \
  M(kSetPan, 3, 0, "setPan")                  \
  M(kSetTransform, 4, 0, "setTransform")      \
  M(kSetVolume, 5, 0, "setVolume")            \
  M(kStop, 6, 0, "stop")                      \
  M(kAttachSound, 7, 0, "attachSound")        \
  M(kStart, 8, 0, "start")                    \
  M(kGetDuration, 9, 6, "getDuration")        \
  M(kSetDuration, 10, 6, "setDuration")       \
  M(kGetPosition, 11, 6, "getPosition")       \
  M(kSetPosition, 12, 6, "setPosition")       \
  M(kLoadSound, 13, 6, "loadSound")           \
  M(kGetBytesLoaded, 14, 6, "getBytesLoaded") \
  M(kGetBytesTotal, 15, 6, "getBytesTotal")   \
  N(kConstructor, 16, "constructor")          \
  N(kId3Getter, 32, "id3")

// Video (native class 667).
#define VIREO_NATIVES_VIDEO(M, A, N)               \
  N(kConstructor, 0, "constructor")                \
  M(kPlay, 1, 0, "play")                           \
  M(kClose, 2, 0, "close")                         \
  M(kStop, 3, 0, "stop")                           \
  M(kPause, 4, 0, "pause")                         \
  M(kResume, 5, 0, "resume")                       \
  M(kAttachVideo, 6, 6, "attachVideo")             \
  M(kClear, 7, 6, "clear")                         \
  A(kWidth, kWidthSet, 32, 0, "width")             \
  A(kHeight, kHeightSet, 34, 0, "height")          \
  A(kSmoothing, kSmoothingSet, 36, 0, "smoothing") \
  A(kDeblocking, kDeblockingSet, 38, 0, "deblocking")

// StyleSheet (native class 113).
#define VIREO_NATIVES_STYLE_SHEET(M, A, N)            \
  N(kSsConstructor, 0, "constructor")                 \
  M(kSsUpdate, 100, 0, "update")                      \
  M(kSsParseCss, 101, 0, "parseCSSInternal")          \
  M(kSsParseFontFamily, 102, 0, "parseCSSFontFamily") \
  M(kSsParseColor, 103, 0, "parseColor")

// NetConnection (native class 2100).
#define VIREO_NATIVES_NET_CONNECTION(M, A, N) \
  M(kConnect, 0, 6, "connect")                \
  M(kClose, 1, 6, "close")                    \
  M(kCall, 2, 6, "call")                      \
  M(kAddHeader, 3, 6, "addHeader")            \
  N(kConstruct, 200, "construct")

// NetStream (native class 2101).
#define VIREO_NATIVES_NET_STREAM(M, A, N)  \
  M(kClose, 0, 6, "close")                 \
  M(kAttachAudio, 1, 6, "attachAudio")     \
  M(kAttachVideo, 2, 6, "attachVideo")     \
  M(kSend, 3, 6, "send")                   \
  M(kSetBufferTime, 4, 6, "setBufferTime") \
  N(kConstructor, 200, "constructor")      \
  N(kStreamId, 201, "streamId")            \
  N(kCommand, 202, "command")              \
  N(kTime, 300, "time")                    \
  N(kCurrentFps, 301, "currentFps")        \
  N(kBufferTime, 302, "bufferTime")        \
  N(kBufferLength, 303, "bufferLength")    \
  N(kLiveDelay, 304, "liveDelay")          \
  N(kBytesLoaded, 305, "bytesLoaded")      \
  N(kBytesTotal, 306, "bytesTotal")        \
  M(kInfo, 343, 10, "getInfo")             \
  N(kReadOnlySetter, 1000, "readOnlySetter")

// SharedObject (native class 2106).
#define VIREO_NATIVES_SHARED_OBJECT(M, A, N) \
  M(kFlush, 0, 0, "flush")                   \
  M(kGetSize, 1, 0, "getSize")               \
  M(kClear, 2, 0, "clear")                   \
  N(kFind, 202, "find")                      \
  N(kCreate, 204, "create")                  \
  M(kGetMaxSize, 208, 0, "getMaxSize")       \
  M(kAddListener, 209, 0, "addListener")     \
  M(kRemoveListener, 210, 0, "removeListener")

// LocalConnection (native class 2200).
#define VIREO_NATIVES_LOCAL_CONNECTION(M, A, N) \
  M(kConnect, 0, 6, "connect")                  \
  M(kSend, 1, 6, "send")                        \
  M(kClose, 2, 6, "close")                      \
  M(kDomain, 3, 6, "domain")

// SecuritySandbox (native class 12).
#define VIREO_NATIVES_SECURITY_SANDBOX(M, A, N)        \
  M(kAllowDomain, 0, 0, "allowDomain")                 \
  M(kAllowInsecureDomain, 1, 7, "allowInsecureDomain") \
  M(kLoadPolicyFile, 2, 0, "loadPolicyFile")           \
  N(kSandboxType, 3, "sandboxType")

// Stage (native class 666).
#define VIREO_NATIVES_STAGE(M, A, N)                 \
  A(kScaleModeGet, kScaleModeSet, 1, 0, "scaleMode") \
  A(kAlignGet, kAlignSet, 3, 0, "align")             \
  A(kWidthGet, kWidthSet, 5, 0, "width")             \
  A(kHeightGet, kHeightSet, 7, 0, "height")          \
  A(kDisplayStateGet, kDisplayStateSet, 11, 0, "displayState")

// MovieClipDraw (native class 901).
#define VIREO_NATIVES_MOVIE_CLIP_DRAW(M, A, N)           \
  M(kCreateEmptyMovieClip, 0, 6, "createEmptyMovieClip") \
  M(kBeginFill, 1, 6, "beginFill")                       \
  M(kBeginGradientFill, 2, 6, "beginGradientFill")       \
  M(kMoveTo, 3, 6, "moveTo")                             \
  M(kLineTo, 4, 6, "lineTo")                             \
  M(kCurveTo, 5, 6, "curveTo")                           \
  M(kLineStyle, 6, 6, "lineStyle")                       \
  M(kEndFill, 7, 6, "endFill")                           \
  M(kClear, 8, 6, "clear")                               \
  M(kBeginBitmapFill, 11, 8, "beginBitmapFill")

// Escape (native class 100).
#define VIREO_NATIVES_ESCAPE(M, A, N) \
  N(kEscape, 0, "escape")             \
  N(kUnescape, 1, "unescape")         \
  N(kParseInt, 2, "parseInt")         \
  N(kParseFloat, 3, "parseFloat")     \
  N(kSilentTrace, 4, "silentTrace")   \
  N(kEscapeXML, 5, "escapeXML")

// Selection (native class 600).
#define VIREO_NATIVES_SELECTION(M, A, N)   \
  M(kGetBeginIndex, 0, 0, "getBeginIndex") \
  M(kGetEndIndex, 1, 0, "getEndIndex")     \
  M(kGetCaretIndex, 2, 0, "getCaretIndex") \
  M(kGetFocus, 3, 0, "getFocus")           \
  M(kSetFocus, 4, 0, "setFocus")           \
  M(kSetSelection, 5, 0, "setSelection")

// MovieClipLoader (native class 112).
#define VIREO_NATIVES_MOVIE_CLIP_LOADER(M, A, N) \
  N(kConstructor, 0, "constructor")              \
  M(kLoadClip, 100, 7, "loadClip")               \
  M(kGetProgress, 101, 7, "getProgress")         \
  M(kUnloadClip, 102, 7, "unloadClip")

// BitmapData (native class 1100).
#define VIREO_NATIVES_BITMAP_DATA(M, A, N)                               \
  N(kBitmapConstructor, 0, "constructor")                                \
  M(kBitmapGetPixel, 1, 0, "getPixel")                                   \
  M(kBitmapSetPixel, 2, 0, "setPixel")                                   \
  M(kBitmapFillRect, 3, 0, "fillRect")                                   \
  M(kBitmapCopyPixels, 4, 0, "copyPixels")                               \
  M(kBitmapApplyFilter, 5, 0, "applyFilter")                             \
  M(kBitmapScroll, 6, 0, "scroll")                                       \
  M(kBitmapThreshold, 7, 0, "threshold")                                 \
  M(kBitmapDraw, 8, 0, "draw")                                           \
  M(kBitmapPixelDissolve, 9, 0, "pixelDissolve")                         \
  M(kBitmapGetPixel32, 10, 0, "getPixel32")                              \
  M(kBitmapSetPixel32, 11, 0, "setPixel32")                              \
  M(kBitmapFloodFill, 12, 0, "floodFill")                                \
  M(kBitmapGetColorBoundsRect, 13, 0, "getColorBoundsRect")              \
  M(kBitmapPerlinNoise, 14, 0, "perlinNoise")                            \
  M(kBitmapColorTransform, 15, 0, "colorTransform")                      \
  M(kBitmapHitTest, 16, 0, "hitTest")                                    \
  M(kBitmapPaletteMap, 17, 0, "paletteMap")                              \
  M(kBitmapMerge, 18, 0, "merge")                                        \
  M(kBitmapNoise, 19, 0, "noise")                                        \
  M(kBitmapCopyChannel, 20, 0, "copyChannel")                            \
  M(kBitmapClone, 21, 0, "clone")                                        \
  M(kBitmapDispose, 22, 0, "dispose")                                    \
  M(kBitmapGenerateFilterRect, 23, 0, "generateFilterRect")              \
  N(kBitmapLoadBitmap, 40, "loadBitmap")                                 \
  A(kBitmapWidthGetter, kBitmapWidthSetter, 100, 0, "width")             \
  A(kBitmapHeightGetter, kBitmapHeightSetter, 102, 0, "height")          \
  A(kBitmapRectangleGetter, kBitmapRectangleSetter, 104, 0, "rectangle") \
  A(kBitmapTransparentGetter, kBitmapTransparentSetter, 106, 0, "transparent")

// ColorTransform (native class 1105).
#define VIREO_NATIVES_COLOR_TRANSFORM(M, A, N)                           \
  N(kConstructor, 0, "constructor")                                      \
  M(kConcat, 1, 0, "concat")                                             \
  A(kAlphaMultiplierGet, kAlphaMultiplierSet, 101, 8, "alphaMultiplier") \
  A(kRedMultiplierGet, kRedMultiplierSet, 103, 8, "redMultiplier")       \
  A(kGreenMultiplierGet, kGreenMultiplierSet, 105, 8, "greenMultiplier") \
  A(kBlueMultiplierGet, kBlueMultiplierSet, 107, 8, "blueMultiplier")    \
  A(kAlphaOffsetGet, kAlphaOffsetSet, 109, 8, "alphaOffset")             \
  A(kRedOffsetGet, kRedOffsetSet, 111, 8, "redOffset")                   \
  A(kGreenOffsetGet, kGreenOffsetSet, 113, 8, "greenOffset")             \
  A(kBlueOffsetGet, kBlueOffsetSet, 115, 8, "blueOffset")                \
  A(kRGBGetter, kRGBSetter, 117, 8, "rgb")

// Transform (native class 1106).
#define VIREO_NATIVES_TRANSFORM(M, A, N)                                                                  \
  N(kConstructor, 0, "constructor")                                                                       \
  A(kMatrixGet, kMatrixSet, 101, 8, "matrix")                                                             \
  A(kConcatenatedMatrixGet, kConcatenatedMatrixSet, 103, 8, "concatenatedMatrix")                         \
  A(kColorTransformGet, kColorTransformSet, 105, 8, "colorTransform")                                     \
  A(kConcatenatedColorTransformGet, kConcatenatedColorTransformSet, 107, 8, "concatenatedColorTransform") \
  A(kPixelBoundsGet, kPixelBoundsSet, 109, 8, "pixelBounds")

// Interval (native class 250): the global timer functions.
#define VIREO_NATIVES_INTERVAL(M, A, N) \
  N(kSetInterval, 0, "setInterval")     \
  N(kClearInterval, 1, "clearInterval") \
  N(kSetTimeout, 2, "setTimeout")

#endif
