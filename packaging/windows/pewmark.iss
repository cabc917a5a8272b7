; Pewmark Scanner: per-machine installer (Program Files), built with Inno Setup 6.
;
;   the release zip from scripts/windows-package, unpacked into stage\ (it is the staging folder)
;   iscc /DStageDir=..\..\stage /DAppVersion=1.0.0 /DBuildNumber=1 packaging\windows\pewmark.iss
;
; scripts/windows-package checks that every file this script names is in the zip and that every file
; of the zip is installed (check_inno_files.py); Linux CI builds the same installer with NSIS
; (pewmark.nsi).
;
; A site's settings.ini is copied beside the executable when one is given: either
; /SETTINGS="C:\path\settings.ini" on the command line or a settings.ini placed next to the setup
; program. An update without one keeps the settings.ini already installed.
;
; Unattended (what the app's self-update runs): setup.exe /VERYSILENT /SUPPRESSMSGBOXES /LOG="C:\...\install.log"

#ifndef StageDir
  #define StageDir "..\..\stage"
#endif
#ifndef AppVersion
  #define AppVersion "1.0.0"
#endif
#ifndef BuildNumber
  #define BuildNumber "1"
#endif

[Setup]
; Fixed for the life of the product: updates find and replace the installed copy by it.
AppId={{6F1C2B9E-4B7A-4E49-9D3F-5A2E7C1D8B40}
AppName=Pewmark Scanner
AppVersion={#AppVersion}
VersionInfoVersion={#AppVersion}.{#BuildNumber}
AppPublisher=Pewmark
DefaultDirName={autopf}\Pewmark Scanner
DefaultGroupName=Pewmark Scanner
DisableProgramGroupPage=yes
PrivilegesRequired=admin
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
OutputBaseFilename=pewmark-scanner-{#AppVersion}-{#BuildNumber}-setup
OutputDir=output
SetupIconFile=pewmark.ico
UninstallDisplayIcon={app}\pewmark.exe
Compression=lzma2
SolidCompression=yes
WizardStyle=modern
; A running scanner holds its files; close it for the update and start it again afterwards.
CloseApplications=force
RestartApplications=yes
SetupLogging=yes
LicenseFile={#StageDir}\licenses\THIRD-PARTY-NOTICES.txt

[Tasks]
Name: "desktopicon"; Description: "{cm:CreateDesktopIcon}"; GroupDescription: "{cm:AdditionalIcons}"

[Files]
; The executable, the Qt runtime and plugins, the notices, settings.ini.example.
Source: "{#StageDir}\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs
; The site's settings, if given; never a built-in one.
Source: "{code:SiteSettingsFile}"; DestDir: "{app}"; DestName: "settings.ini"; \
  Flags: external skipifsourcedoesntexist; Check: HasSiteSettings

[Icons]
Name: "{autoprograms}\Pewmark Scanner"; Filename: "{app}\pewmark.exe"
Name: "{autodesktop}\Pewmark Scanner"; Filename: "{app}\pewmark.exe"; Tasks: desktopicon

[Run]
Filename: "{app}\pewmark.exe"; Description: "{cm:LaunchProgram,Pewmark Scanner}"; \
  Flags: nowait postinstall skipifsilent

[Code]
function SiteSettingsFile(Param: String): String;
begin
  Result := ExpandConstant('{param:SETTINGS|}');
  if Result = '' then
    Result := ExpandConstant('{src}\settings.ini');
end;

function HasSiteSettings: Boolean;
begin
  Result := FileExists(SiteSettingsFile(''));
end;

function InitializeSetup: Boolean;
var
  Given: String;
begin
  Result := True;
  Given := ExpandConstant('{param:SETTINGS|}');
  { A settings file named on the command line but missing is a mistake worth stopping for. }
  if (Given <> '') and not FileExists(Given) then
  begin
    SuppressibleMsgBox('The settings file "' + Given + '" does not exist.', mbCriticalError, MB_OK, IDOK);
    Result := False;
  end;
end;
