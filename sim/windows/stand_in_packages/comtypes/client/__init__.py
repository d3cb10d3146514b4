"""comtypes.client 1.4.17: GetModule (the generated module of a type library) and
CreateObject, for the UI Automation type library alone."""
import importlib

import comtypes

_TYPE_LIBRARIES = {"uiautomationcore.dll": "comtypes.gen.UIAutomationClient",
                   "{944de083-8fb8-45cf-bcb7-c477acb2f897}": "comtypes.gen.UIAutomationClient"}


def GetModule(tlib):
    """The wrapper module of a type library, as comtypes generates it."""
    key = tlib if isinstance(tlib, str) else (tlib[0] if isinstance(tlib, (tuple, list)) else None)
    module = _TYPE_LIBRARIES.get(str(key).lower().rsplit("\\", 1)[-1]) if key is not None else None
    if module is None:
        raise NotImplementedError(f"comtypes.client.GetModule({tlib!r}): only UI Automation's type library is "
                                  "on the simulated desktop")
    return importlib.import_module(module)


def CreateObject(progid, clsctx=None, machine=None, interface=None, dynamic=False, pServerInfo=None):
    if machine is not None or dynamic or pServerInfo is not None:
        raise NotImplementedError("comtypes.client.CreateObject: only a local object with its interface")
    clsid = progid._reg_clsid_ if hasattr(progid, "_reg_clsid_") else comtypes.GUID(str(progid))
    if interface is None:
        interface = getattr(progid, "_com_interfaces_", [comtypes.IUnknown])[0]
    return comtypes.CoCreateInstance(clsid, interface=interface, clsctx=clsctx)
