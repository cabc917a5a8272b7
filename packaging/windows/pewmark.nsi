; Pewmark Scanner: per-machine installer (Program Files), built on Linux with Debian's NSIS by
; scripts/windows-package from the same folder the zip is made of:
;
;   makensis -DSTAGE_DIR=stage -DAPP_VERSION=1.0.0 -DBUILD_NUMBER=1 -DOUT_FILE=setup.exe pewmark.nsi
;
; A site's settings.ini is copied beside the executable when one is given: /SETTINGS=C:\path\settings.ini
; on the command line, or a settings.ini next to the setup program. An update without one keeps the
; settings.ini already installed (the installer never carries one of its own).
;
; Unattended, as the app's self-update runs it: setup.exe /VERYSILENT /SUPPRESSMSGBOXES /LOG=C:\...\install.log
; (NSIS's own /S works too). /D=C:\folder chooses the folder on a first install.

Unicode true
; The 64-bit stub: the app is 64-bit only, and a 64-bit-only Windows (or Wine prefix) cannot run the
; default 32-bit one.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh

!ifndef STAGE_DIR
  !error "STAGE_DIR (the unpacked zip's folder) is required"
!endif
!ifndef APP_VERSION
  !define APP_VERSION 1.0.0
!endif
!ifndef BUILD_NUMBER
  !define BUILD_NUMBER 1
!endif
!ifndef OUT_FILE
  !define OUT_FILE pewmark-scanner-${APP_VERSION}-${BUILD_NUMBER}-setup.exe
!endif

!define APP_NAME "Pewmark Scanner"
!define APP_KEY "Software\Pewmark\Pewmark Scanner"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pewmark Scanner"

Name "${APP_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${APP_NAME}"
; An update goes where the first install went.
InstallDirRegKey HKLM "${APP_KEY}" "InstallDir"
Icon "pewmark.ico"
UninstallIcon "pewmark.ico"
LicenseData "${STAGE_DIR}\licenses\THIRD-PARTY-NOTICES.txt"
ShowInstDetails show
VIProductVersion "${APP_VERSION}.${BUILD_NUMBER}"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "CompanyName" "Pewmark"
VIAddVersionKey "LegalCopyright" "Pewmark"
VIAddVersionKey "FileDescription" "${APP_NAME} setup"
VIAddVersionKey "FileVersion" "${APP_VERSION}.${BUILD_NUMBER}"
VIAddVersionKey "ProductVersion" "${APP_VERSION}"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var LogFile      ; /LOG=: where the steps are written, empty for none
Var SiteSettings ; the settings.ini to copy beside the executable, empty for none
Var WasRunning   ; the app had to be waited for: start it again afterwards

!macro Log text
  ${If} $LogFile != ""
    FileOpen $9 $LogFile a
    ${If} $9 != ""
      FileSeek $9 0 END
      FileWrite $9 "${text}$\r$\n"
      FileClose $9
    ${EndIf}
  ${EndIf}
  DetailPrint "${text}"
!macroend

; The value of an option such as /LOG= on the command line, or "" with the error flag when it is
; absent. Unlike GetOptions it also finds an option in quotes, as Windows programs pass one whose
; value has a space ("/LOG=C:\a b\x.log"); such a value ends at the closing quote, another at a space.
; Push the command line, then the option; Pop the value.
Function FindOption
  Exch $1 ; the option
  Exch
  Exch $0 ; the command line
  Push $2
  Push $3
  Push $4
  Push $5
  StrLen $3 $1
  StrCpy $2 0
  ${Do}
    StrCpy $4 $0 $3 $2
    ${If} $4 == ""
      StrCpy $0 ""
      Pop $5
      Pop $4
      Pop $3
      Pop $2
      Pop $1
      Exch $0
      SetErrors
      Return
    ${EndIf}
    ; Compared without case, and only where an argument begins.
    StrCpy $5 " "
    ${If} $2 > 0
      IntOp $5 $2 - 1
      StrCpy $5 $0 1 $5
    ${EndIf}
    ${If} $4 == $1
      ${If} $5 == " "
      ${OrIf} $5 == '"'
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  IntOp $2 $2 + $3
  StrCpy $0 $0 "" $2 ; the rest after the option
  ${If} $5 == '"'
    StrCpy $3 '"'
  ${Else}
    StrCpy $3 " "
  ${EndIf}
  StrCpy $2 0
  ${Do}
    StrCpy $4 $0 1 $2
    ${If} $4 == ""
    ${OrIf} $4 == $3
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $0 $0 $2
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
  ClearErrors
FunctionEnd

Function .onInit
  SetRegView 64
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/VERYSILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/SILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  Push $R0
  Push "/LOG="
  Call FindOption
  Pop $R1
  ${IfNot} ${Errors}
    StrCpy $LogFile $R1
    Delete $LogFile
  ${EndIf}
  !insertmacro Log "Pewmark Scanner ${APP_VERSION} (build ${BUILD_NUMBER}) setup: $R0"

  StrCpy $SiteSettings ""
  Push $R0
  Push "/SETTINGS="
  Call FindOption
  Pop $R1
  ${IfNot} ${Errors}
    ${IfNot} ${FileExists} $R1
      ; A settings file named on the command line but missing is a mistake worth stopping for.
      !insertmacro Log "The settings file $\"$R1$\" does not exist."
      MessageBox MB_ICONSTOP|MB_OK 'The settings file "$R1" does not exist.' /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    StrCpy $SiteSettings $R1
  ${ElseIf} ${FileExists} "$EXEDIR\settings.ini"
    StrCpy $SiteSettings "$EXEDIR\settings.ini"
  ${EndIf}
FunctionEnd

; A running scanner holds its files: wait for it to close (the self-update quits it right after
; starting the installer), up to a minute.
Function WaitForApp
  StrCpy $WasRunning 0
  ${IfNot} ${FileExists} "$INSTDIR\pewmark.exe"
    Return
  ${EndIf}
  StrCpy $R2 0
  ${Do}
    ClearErrors
    FileOpen $R3 "$INSTDIR\pewmark.exe" a
    ${IfNot} ${Errors}
      FileClose $R3
      Return
    ${EndIf}
    StrCpy $WasRunning 1
    ${If} $R2 == 0
      !insertmacro Log "Waiting for the running Pewmark Scanner to close"
    ${EndIf}
    IntOp $R2 $R2 + 1
    ${If} $R2 > 120
      !insertmacro Log "Pewmark Scanner is still running; close it and run setup again."
      MessageBox MB_ICONSTOP|MB_OK "Pewmark Scanner is still running. Close it and run setup again." /SD IDOK
      SetErrorLevel 3
      Quit
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd

Section "Pewmark Scanner" SecMain
  SectionIn RO
  SetShellVarContext all
  !insertmacro Log "Installing into $INSTDIR"
  Call WaitForApp
  SetOutPath "$INSTDIR"
  ClearErrors
  File /r "${STAGE_DIR}\*"
  ${If} ${Errors}
    !insertmacro Log "Files could not be written to $INSTDIR."
    SetErrorLevel 4
    Abort
  ${EndIf}
  ${If} $SiteSettings != ""
    ClearErrors
    CopyFiles /SILENT "$SiteSettings" "$INSTDIR\settings.ini"
    ${If} ${Errors}
      !insertmacro Log "The settings file $\"$SiteSettings$\" could not be copied."
      SetErrorLevel 5
      Abort
    ${EndIf}
    !insertmacro Log "Site settings copied from $SiteSettings"
  ${ElseIf} ${FileExists} "$INSTDIR\settings.ini"
    !insertmacro Log "Kept the installed settings.ini"
  ${Else}
    !insertmacro Log "No settings.ini given; the app shows what is missing until one is placed beside it"
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\pewmark.exe"
  WriteRegStr HKLM "${APP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${APP_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Pewmark"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pewmark.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  !insertmacro Log "Installed Pewmark Scanner ${APP_VERSION}"

  ; An update that closed the scanner starts it again, as the usher left it.
  ${If} $WasRunning == 1
    !insertmacro Log "Starting Pewmark Scanner again"
    Exec '"$INSTDIR\pewmark.exe"'
  ${EndIf}
SectionEnd

Function .onInstSuccess
  SetErrorLevel 0
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${APP_KEY}"
SectionEnd
