; Tervalo's setup program for Windows, made by make_setup.sh with Debian's or Windows' makensis.
; A per-user install that needs no administrator: the programs go to
; %LOCALAPPDATA%\Programs\Tervalo, with a Start menu entry, an optional desktop shortcut, an
; optional entry in the user's PATH for tervalo-cli, and an entry in Apps & features. The
; uninstaller removes what setup made and nothing else: the files it installed, by name; the
; folders they were in, once empty; the shortcuts; the PATH entry, when setup added it; its own
; registry key; and, once it has ended, the copy of itself that it runs from in %TEMP%.
; Recordings are never in its list. The licences of Tervalo and of the libraries it carries are
; shown before anything is installed, and installed in the folder licenses.
;
; Defined on the command line: VERSION (2.0), VERSION4 (2.0.0.0), STAGE (the folder whose
; contents are installed), UNINSTALL_LIST (an .nsh of Delete and RMDir lines for those
; contents), LICENSE_PAGE (the text the licence page shows), HELPER (tervalo-setup-helper.exe),
; ICON and OUTFILE; TARGET (amd64-unicode) where makensis can make it.
;
; The user's PATH is read and written by HELPER, never by NSIS, whose strings end at
; NSIS_MAX_STRLEN (1,024 characters in Debian's makensis): a longer PATH would come back cut
; short or empty, and be written back so.
;
; Silent: setup.exe /S [/DESKTOP=0] [/PATH=1] [/D=folder]; uninstall.exe /S.

; A 64-bit setup for 64-bit programs where makensis has the stubs for one (Debian's has), else a
; 32-bit one, as Windows' NSIS makes by default.
!ifdef TARGET
Target ${TARGET}
!else
Unicode true
!endif
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tervalo"
!define PUBLISHER "Tervalo"

Name "Tervalo ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tervalo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tervalo ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=2052 "ProductName" "Tervalo"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "Tervalo ${VERSION} 安装程序"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Copyright (C) 2026 the Tervalo developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tervalo.exe"
; The licences are read, not agreed to: nothing is asked of the user.
!define MUI_LICENSEPAGE_TEXT_TOP "Tervalo 及其所带程序库的许可证："
!define MUI_LICENSEPAGE_TEXT_BOTTOM "这些许可证的全文也会装在 Tervalo 文件夹的 licenses 子文件夹里。"
!define MUI_LICENSEPAGE_BUTTON "下一步(&N) >"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_PAGE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Var previous_uninstaller
Var previous_folder

Section "Tervalo" section_programs
    SectionIn RO
    Call RemovePrevious
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\Tervalo.lnk" "$INSTDIR\tervalo.exe" "" "$INSTDIR\tervalo.exe" 0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tervalo"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tervalo.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "桌面快捷方式" section_desktop
    CreateShortCut "$DESKTOP\Tervalo.lnk" "$INSTDIR\tervalo.exe" "" "$INSTDIR\tervalo.exe" 0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "DesktopShortcut" 1
SectionEnd

Section /o "把 tervalo-cli 加入 PATH（命令行可直接使用）" section_path
    Call AddToPath
SectionEnd

; What the user chose last time is the default this time; /DESKTOP= and /PATH= override it.
Function .onInit
    ReadRegStr $previous_uninstaller HKCU "${UNINSTALL_KEY}" "UninstallString"
    ReadRegStr $previous_folder HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $previous_uninstaller != ""
        ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "DesktopShortcut"
        ${If} $0 != 1
            SectionSetFlags ${section_desktop} 0
        ${EndIf}
        ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "AddedToPath"
        ${If} $0 <> 0
            SectionSetFlags ${section_path} ${SF_SELECTED}
        ${EndIf}
    ${EndIf}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/DESKTOP=" $0
    ${IfNot} ${Errors}
        ${If} $0 == 0
            SectionSetFlags ${section_desktop} 0
        ${Else}
            SectionSetFlags ${section_desktop} ${SF_SELECTED}
        ${EndIf}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/PATH=" $0
    ${IfNot} ${Errors}
        ${If} $0 == 0
            SectionSetFlags ${section_path} 0
        ${Else}
            SectionSetFlags ${section_path} ${SF_SELECTED}
        ${EndIf}
    ${EndIf}
FunctionEnd

; An older version is uninstalled first, by its own uninstaller, so that none of its files is
; left over; it runs from a copy, which it cannot delete while it runs.
Function RemovePrevious
    ${If} $previous_uninstaller == ""
    ${OrIfNot} ${FileExists} "$previous_folder\uninstall.exe"
        Return
    ${EndIf}
    InitPluginsDir
    CopyFiles /SILENT "$previous_folder\uninstall.exe" "$PLUGINSDIR\previous-uninstall.exe"
    ExecWait '"$PLUGINSDIR\previous-uninstall.exe" /S _?=$previous_folder'
    Delete "$PLUGINSDIR\previous-uninstall.exe"
FunctionEnd

; The helper, in this program's temporary folder, which NSIS removes when it ends.
!macro EXTRACT_HELPER
    InitPluginsDir
    File "/oname=$PLUGINSDIR\tervalo-setup-helper.exe" "${HELPER}"
!macroend

; Adds $INSTDIR to the user's PATH, unless it is there; AddedToPath says whether it did, and
; whether it made the value (2) or appended to it (1). What cannot be read or written is left as
; it was, and the user is told.
Function AddToPath
    !insertmacro EXTRACT_HELPER
    ClearErrors
    ExecWait '"$PLUGINSDIR\tervalo-setup-helper.exe" add-to-path "$INSTDIR"' $0
    ${If} ${Errors}
        StrCpy $0 "无法运行"
    ${EndIf}
    ${If} $0 == 0
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 1
    ${ElseIf} $0 == 1
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 2
    ${ElseIf} $0 == 2
        DetailPrint "PATH 里已经有 $INSTDIR"
    ${Else}
        DetailPrint "PATH 没有修改（$0）"
        MessageBox MB_OK|MB_ICONEXCLAMATION "无法读写用户的 PATH（$0），没有修改它。$\r$\n请自己把 $INSTDIR 加入 PATH。" /SD IDOK
    ${EndIf}
FunctionEnd

; Takes out of the user's PATH the entry that setup added, and nothing else; the value itself
; when setup made it and nothing else is left in it.
Function un.RemoveFromPath
    ReadRegDWORD $1 HKCU "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $1 == 1
        ExecWait '"$PLUGINSDIR\tervalo-setup-helper.exe" remove-from-path "$INSTDIR"' $0
    ${ElseIf} $1 == 2
        ExecWait '"$PLUGINSDIR\tervalo-setup-helper.exe" remove-from-path "$INSTDIR" created' $0
    ${EndIf}
FunctionEnd

; Run by hand or from Apps & features, the uninstaller copies itself to %TEMP%\~nsuN.tmp\Un.exe
; and runs the copy, which NSIS would leave there for a restart that removes it only for
; administrators. The copy has the helper remove it, and its folder, once it has ended. An
; uninstaller that setup runs over an older version runs in place, from setup's own folder.
Function un.RemoveCopyAfterExit
    ${GetFileName} "$EXEDIR" $0
    StrCpy $0 "$0" 4
    ${If} $EXEFILE == "Un.exe"
    ${AndIf} $0 == "~nsu"
        ExecWait '"$PLUGINSDIR\tervalo-setup-helper.exe" remove-after-exit "$EXEPATH"'
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro EXTRACT_HELPER
FunctionEnd

Function un.onGUIEnd
    Call un.RemoveCopyAfterExit
FunctionEnd

Function un.onUninstSuccess
    ${If} ${Silent}
        Call un.RemoveCopyAfterExit
    ${EndIf}
FunctionEnd

Function un.onUninstFailed
    ${If} ${Silent}
        Call un.RemoveCopyAfterExit
    ${EndIf}
FunctionEnd

Section "Uninstall"
    !include "${UNINSTALL_LIST}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Tervalo.lnk"
    ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "DesktopShortcut"
    ${If} $0 == 1
        Delete "$DESKTOP\Tervalo.lnk"
    ${EndIf}
    Call un.RemoveFromPath
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; What setup made to hold its own, where nothing else had: only when empty.
    RMDir "$LOCALAPPDATA\Programs"
    DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
SectionEnd
