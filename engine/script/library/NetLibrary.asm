; The network library: NetConnection and NetStream.
push "_global"
getVariable
storeRegister r1
pop
push r1
push "NetConnection"
push 0, 2100, 2, "ASconstructor"
callFunction
setMember
push r1
push "NetStream"
push 0, 2101, 2, "ASconstructor"
callFunction
setMember
end
