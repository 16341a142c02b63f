#pragma once

// The sensor activity monitor of Media Foundation (Windows 10 1703 and
// later), which mingw-w64 12's mfidl.h lacks: the interfaces as Microsoft's
// pages describe them (IMFSensorActivityMonitor, IMFSensorActivitiesReport,
// IMFSensorActivityReport, IMFSensorProcessActivity,
// IMFSensorActivitiesReportCallback, MFCreateSensorActivityMonitor), with
// the methods in the order of the Windows SDK's mfidl.h (the pages list them
// alphabetically). Skipped where a newer mfidl.h, included first, has them.
#include <unknwn.h>
#include <windows.h>

#ifndef __IMFSensorActivitiesReportCallback_INTERFACE_DEFINED__
#define __IMFSensorActivitiesReportCallback_INTERFACE_DEFINED__

// COM interfaces have no virtual destructor: an object is released, never
// deleted through them.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

typedef enum MFSensorDeviceMode {
    MFSensorDeviceMode_Controller = 0,
    MFSensorDeviceMode_Shared = 1
} MFSensorDeviceMode;

// One process's use of one sensor.
struct IMFSensorProcessActivity : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetProcessId(ULONG* pid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamingState(BOOL* streaming) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamingMode(MFSensorDeviceMode* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReportTime(FILETIME* time) = 0;
};
__CRT_UUID_DECL(IMFSensorProcessActivity, 0x39dc7f4a, 0xb141, 0x4719, 0x81, 0x3c, 0xa7, 0xf4, 0x61,
                0x62, 0xa2, 0xb8)

// One sensor (a camera) and the processes that use it.
struct IMFSensorActivityReport : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetFriendlyName(LPWSTR name, ULONG capacity,
                                                      ULONG* written) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSymbolicLink(LPWSTR link, ULONG capacity,
                                                      ULONG* written) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProcessCount(ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProcessActivity(ULONG index,
                                                         IMFSensorProcessActivity** activity) = 0;
};
__CRT_UUID_DECL(IMFSensorActivityReport, 0x3e8c4be1, 0xa8c2, 0x4528, 0x90, 0xde, 0x28, 0x51, 0xbd,
                0xe5, 0xfe, 0xad)

// Every sensor's activity at one moment.
struct IMFSensorActivitiesReport : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCount(ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetActivityReport(ULONG index,
                                                        IMFSensorActivityReport** report) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetActivityReportByDeviceName(LPCWSTR symbolic_name, IMFSensorActivityReport** report) = 0;
};
__CRT_UUID_DECL(IMFSensorActivitiesReport, 0x683f7a5e, 0x4a19, 0x43cd, 0xb1, 0xa9, 0xdb, 0xf4, 0xab,
                0x3f, 0x77, 0x77)

// Implemented by the client: the monitor calls it whenever a sensor starts or
// stops streaming to a process.
struct IMFSensorActivitiesReportCallback : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnActivitiesReport(IMFSensorActivitiesReport* report) = 0;
};
__CRT_UUID_DECL(IMFSensorActivitiesReportCallback, 0xde5072ee, 0xdbe3, 0x46dc, 0x8a, 0x87, 0xb6,
                0xf6, 0x31, 0x19, 0x47, 0x51)

struct IMFSensorActivityMonitor : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
};
__CRT_UUID_DECL(IMFSensorActivityMonitor, 0xd0cef145, 0xb3f4, 0x4340, 0xa2, 0xe5, 0x7a, 0x50, 0x80,
                0xca, 0x05, 0xcb)

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#endif

namespace vantrel {

// MFCreateSensorActivityMonitor, which mfsensorgroup.dll exports (Windows 10
// 1703 and later; Wine has none), loaded with GetProcAddress.
using CreateSensorActivityMonitorFunction = HRESULT(WINAPI*)(IMFSensorActivitiesReportCallback*,
                                                             IMFSensorActivityMonitor**);

}  // namespace vantrel
