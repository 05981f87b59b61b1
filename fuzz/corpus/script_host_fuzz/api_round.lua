gameState = { OnInit = function() Zelk.Log("init ", 1) return true end }
fuzz = { Exec = function(t) return t.trapFlagString == "GEO_TRAP_S_ENTER" and 2.5 or "3" end }
local id = GameObject.GetGameObjectId("QorvGimmick", "CeilLamp")
GameObject.SendCommand(id, { id = "StageLight", switch = true, isRed = false })
QorvNazoManager.SetCondition("XMark")
QorvGameStatus.GetGameFlag("a", 1, {})
print(tostring(Vector3(1, 2)), tostring(Quat()), Entity.IsNull(nil), loadstring("return 1")())
